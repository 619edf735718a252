// Plays the user in front of the modal windows a test opens: whenever another modal window becomes
// the active one, the handler given for it runs; message boxes are recorded and confirmed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace norvel::test {

struct SeenMessage {
    QString title;
    QString text;
    QString details;      // the box's detailed text
    QStringList buttons;  // the texts of the box's buttons
    QFont font;
};

class ModalDriver : public QObject {
  public:
    // Runs for each modal window other than a message box when it becomes active; a handler that
    // leaves the window open sees it again only after another one was active in between.
    std::function<void(QWidget*)> onModal;

    std::vector<SeenMessage> messages;
    QStringList modalClasses;  // class names of every modal window met, in order

    ModalDriver() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start();
    }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == last_) {
            return;
        }
        last_ = modal;
        if (modal == nullptr) {
            return;
        }
        modalClasses << QString::fromLatin1(modal->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QStringList buttons;
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
            }
            messages.push_back({box->windowTitle(), box->text(), box->detailedText(), buttons, box->font()});
            // Confirmed later, from the event loop, so the box is fully open first.
            QTimer::singleShot(0, box, [box] { box->accept(); });
            return;
        }
        // Run from the event loop, not inside this poll: a handler may open further modal windows,
        // and a timer is not re-entered while its own slot runs.
        if (onModal) {
            QTimer::singleShot(0, modal, [this, modal] { onModal(modal); });
        }
    }

    QTimer timer_;
    QPointer<QWidget> last_;
};

}  // namespace norvel::test
