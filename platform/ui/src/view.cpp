/*
 * Words a view error for people, with the platform's own message where there is one.
 */
#include "ui/view.h"

namespace ui {

std::string ViewError::display() const {
    if (const auto* failed = std::get_if<Failed>(&kind)) return "the platform could not make the view: " + failed->message;
    return "the platform makes no views on request";
}

}  // namespace ui
