#include <gtest/gtest.h>
#include "headless/embedder.h"
#include "headless/desktop.h"
#include "ui/app.h"
TEST(Build, Compiles) { headless::Embedder e; auto app = ui::App::create(e.platform()); }
