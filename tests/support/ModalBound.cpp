// Built into every Qt test program. A modal window (a message box, a dialog, the installation's
// progress window) runs an event loop of its own that only a click ends; when a test meets one it
// did not expect, or fails before it answers one, nothing would end it and the program would wait
// for CTest's time-out. This closes any modal window that stays open longer than a few seconds and
// fails the running test with what the window showed.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

constexpr qint64 kModalBoundMs = 5000;

QString Describe(QWidget* modal) {
    QString what = QString::fromLatin1(modal->metaObject()->className());
    if (!modal->windowTitle().isEmpty()) {
        what += QStringLiteral(" \"%1\"").arg(modal->windowTitle());
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        what += QStringLiteral(" saying \"%1\"").arg(box->text());
    }
    return what;
}

class ModalBound : public QObject {
  public:
    explicit ModalBound(QObject* parent) : QObject(parent) {
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
        timer_.start();
    }

  private:
    void Check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != watched_) {
            watched_ = modal;
            open_.start();
            return;
        }
        if (modal == nullptr || open_.elapsed() < kModalBoundMs) {
            return;
        }
        const QString message = QStringLiteral("%1 was still open after %2 s: nothing answered it")
                                    .arg(Describe(modal))
                                    .arg(kModalBoundMs / 1000);
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        // done() rather than reject(): a window that refuses to be cancelled still ends its loop.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->done(QDialog::Rejected);
        } else {
            modal->close();
        }
        watched_ = nullptr;
    }

    QTimer timer_;
    QElapsedTimer open_;
    QPointer<QWidget> watched_;
};

void StartModalBound() {
    new ModalBound(qApp);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartModalBound)
