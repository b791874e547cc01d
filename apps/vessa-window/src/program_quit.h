#pragma once

// Quitting is the program's decision. When the application is asked to exit, the quit asker tells
// Vessa and holds the framework's answer until the program's reply, which answers every exit
// request still waiting. Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "connection.h"
#include "service_records.h"
#include "ui/app.h"
#include "ui/one_shot.h"

namespace vessa_window {

class QuitsAsked : public std::enable_shared_from_this<QuitsAsked> {
public:
    static std::shared_ptr<QuitsAsked> create() { return std::shared_ptr<QuitsAsked>(new QuitsAsked()); }

    // From now on every exit request of the application asks Vessa through `connection`; an
    // asker registered before is replaced.
    void ask_through(ui::App& app, std::shared_ptr<Connection> connection);
    // Answers every exit request still waiting, oldest first; nothing when none waits.
    void answered(vessa_window_messages::AppExitResponse response);

    // An exit request waits for its answer (the asker's part).
    ui::OneShotReceiver<vessa_window_messages::AppExitResponse> wait_for_answer();
    [[nodiscard]] std::size_t waiting() const { return waiting_.size(); }

private:
    QuitsAsked() = default;

    std::vector<ui::OneShotSender<vessa_window_messages::AppExitResponse>> waiting_;
    std::optional<ui::App::ObserverId> asker_;
};

// The application-exit observer that asks Vessa.
class QuitAsker final : public ui::AppObserver {
public:
    QuitAsker(std::shared_ptr<Connection> connection, std::shared_ptr<QuitsAsked> asked)
        : connection_(std::move(connection)), asked_(std::move(asked)) {}

    std::optional<ui::Task<ui::AppExitResponse>> app_exit_requested(ui::App& app) override;

private:
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<QuitsAsked> asked_;
};

}  // namespace vessa_window
