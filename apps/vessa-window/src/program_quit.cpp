/*
 * Turns the application's exit requests into questions to Vessa and the reply into the framework's
 * response. The asker registers a waiting receiver, sends QuitRequested and returns a task that
 * resumes when `answered` passes the reply on.
 */
#include "program_quit.h"

namespace vessa_window {
namespace {

namespace messages = vessa_window_messages;

// The program's answer; an answer that can never come lets the application exit.
ui::Future<ui::AppExitResponse> response_of(ui::OneShotReceiver<messages::AppExitResponse> answer) {
    auto response = co_await std::move(answer);
    if (response && *response == messages::AppExitResponse::Cancel) co_return ui::AppExitResponse::Cancel;
    co_return ui::AppExitResponse::Exit;
}

}  // namespace

void QuitsAsked::ask_through(ui::App& app, std::shared_ptr<Connection> connection) {
    // The old asker goes first; with both registered, one exit request would be asked twice.
    if (asker_) app.remove_observer(*asker_);
    asker_ = app.add_observer(std::make_shared<QuitAsker>(std::move(connection), shared_from_this()));
}

ui::OneShotReceiver<messages::AppExitResponse> QuitsAsked::wait_for_answer() {
    auto [sender, receiver] = ui::one_shot<messages::AppExitResponse>();
    waiting_.push_back(std::move(sender));
    return std::move(receiver);
}

void QuitsAsked::answered(messages::AppExitResponse response) {
    // Emptied before sending, so a request that arrives meanwhile waits for the next reply. With
    // two waiting, one Cancel answers both.
    auto waiting = std::exchange(waiting_, {});
    for (auto& sender : waiting) std::move(sender).send(response);
}

std::optional<ui::Task<ui::AppExitResponse>> QuitAsker::app_exit_requested(ui::App& app) {
    // Registered before the message goes out, so that the reply finds it waiting.
    auto answer = asked_->wait_for_answer();
    connection_->send(messages::from_window::QuitRequested{});
    return app.spawn(response_of(std::move(answer)));
}

}  // namespace vessa_window
