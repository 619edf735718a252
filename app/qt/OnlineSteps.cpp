/*
 * Runs the online steps on a worker thread and lets them act on the window through the callbacks
 * of an OnlineContext. Each callback goes through Post, which queues a delivery for the window's
 * event loop; Ask also makes the worker wait for the answer. Deliver takes the deliveries in order
 * of arrival, stopping at one that must wait while Hold is in force. The threads share cancelled_,
 * which ends the worker's waiting.
 */
#include "app/qt/OnlineSteps.h"

#include <QMessageBox>
#include <QMetaObject>

#include <chrono>
#include <future>
#include <memory>

#include "online/Download.h"
#include "platform/Process.h"
#include "ui/ProgramCaption.h"

namespace norvel {

namespace {

// The message boxes of the steps: the program's caption, no icon.
void ShowOnlineMessage(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, kProgramCaption, QString::fromStdString(text), QMessageBox::Ok,
                    parent);
    box.exec();
}

bool AskOnlineQuestion(QWidget* parent, const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, kProgramCaption, QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

OnlineSteps::OnlineSteps(QWidget* window, const std::filesystem::path& appFolder, const Settings& settings,
                         Effects effects)
    : window_(window), effects_(std::move(effects)) {
    OnlineContext context;
    context.appFolder = appFolder;
    context.settings = settings;
    context.showMessage = [this](const std::string& text) {
        Ask(
            [this, text] {
                ShowOnlineMessage(window_, text);
                return true;
            },
            true);
    };
    context.askYesNo = [this](const std::string& text) {
        return Ask([this, text] { return AskOnlineQuestion(window_, text); }, false);
    };
    // Started from the window's thread, so never while an installation holds the steps.
    context.startProgram = [this](const std::filesystem::path& program) {
        return Ask(
            [this, program] {
                return effects_.startProgram ? effects_.startProgram(program) : StartProgram(program);
            },
            false);
    };
    context.preparingInstaller = [this](bool preparing) {
        Post(
            [this, preparing] {
                if (effects_.preparingInstaller) {
                    effects_.preparingInstaller(preparing);
                }
            },
            false);
    };
    thread_ = std::thread([this, context = std::move(context)] { Run(context); });
}

OnlineSteps::~OnlineSteps() {
    // Set before the join: this thread delivers nothing while it waits, so a worker still in Ask
    // would get no answer and the join would not return.
    cancelled_ = true;
    thread_.join();
}

void OnlineSteps::Run(const OnlineContext& context) {
    const FetchCancellation cancellation(cancelled_);
    const StartupOutcome outcome = RunStartupOnlineSteps(context);
    // The outcome is copied into the delivery, since Run may have returned before the window's
    // thread gets to it.
    Post([this, outcome] {
        if (effects_.finished) {
            effects_.finished(outcome);
        }
    });
}

void OnlineSteps::Post(std::function<void()> onWindow, bool waitsWhileHeld) {
    if (!cancelled_) {
        QMetaObject::invokeMethod(
            window_,
            [this, delivery = Delivery{std::move(onWindow), waitsWhileHeld}]() mutable {
                waiting_.push_back(std::move(delivery));
                Deliver();
            },
            Qt::QueuedConnection);
    }
}

void OnlineSteps::Hold() {
    held_ = true;
}

void OnlineSteps::Release() {
    held_ = false;
    Deliver();
}

void OnlineSteps::Deliver() {
    // A delivery may open a message box, whose loop brings the next ones: they queue behind it and
    // the outer call takes them in turn, so nothing overtakes what came first.
    if (delivering_) {
        return;
    }
    delivering_ = true;
    // With a hold on and a status line queued before a question, the status line goes out and the
    // loop stops at the question until Release.
    while (!waiting_.empty() && !(held_ && waiting_.front().waitsWhileHeld)) {
        // Taken off the queue before it runs, because its message box may let further deliveries
        // be appended meanwhile.
        const Delivery next = std::move(waiting_.front());
        waiting_.pop_front();
        next.onWindow();
    }
    delivering_ = false;
}

// For the worker only: on the window's thread it would block the very loop that has to bring the
// answer.
bool OnlineSteps::Ask(std::function<bool()> onWindow, bool fallback) {
    // Shared with the delivery, which may still be queued after a cancelled Ask has returned.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    Post([answer, onWindow = std::move(onWindow)] { answer->set_value(onWindow()); });
    // The window may close while it would ask: then nobody answers.
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Looked at after 50 ms without an answer; it also covers a Post that queued nothing
        // because cancelled_ was already set.
        if (cancelled_) {
            return fallback;
        }
    }
    return future.get();
}

}  // namespace norvel
