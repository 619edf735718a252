// A text label that is a web link: link colours, underlined while the pointer is over it, a hand
// cursor and a tooltip with the target; a click opens the target in the desktop's browser. Tab
// reaches it (shown by a focus frame) and Enter or Space opens it like a click. The
// window's five notice text lines are such labels.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include "ui/WebLink.h"

class QPainter;

namespace norvel {

// The frame that shows which notice link or tile has the keyboard focus.
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QPalette& palette);

class CHyperLink : public QLabel {
    Q_OBJECT

  public:
    // The label's text is its target until SetLinkTarget gives another.
    explicit CHyperLink(const QString& text, QWidget* parent = nullptr);
    ~CHyperLink() override;

    // Sets the target, refits the label to its text and shows the new target in the tooltip.
    void SetLinkTarget(const QString& url);
    QString LinkTarget() const { return url_; }

    // Sizes the label to its text as drawn underlined, keeping its borders and the edge its
    // alignment holds still.
    void FitToText();

    // Opens the target by the program's link rule (OpenWebLink).
    virtual LinkOpen OpenLinkTarget(const QString& target);

    // "Unable to open hyperlink:\n\n" and the text for the code, in a warning box.
    static QString OpenErrorText(int code);
    void ShowOpenError(int code);

    // The codes of OpenErrorText's texts that tell why an open failed.
    static constexpr int kRefusedTarget = 5;  // not a web link
    static constexpr int kNoBrowser = 31;     // the desktop had no program for it

    bool IsOverControl() const { return overControl_; }
    bool IsVisited() const { return visited_; }
    QColor CurrentColour() const;

    QColor linkColour{0, 0, 238};
    QColor visitedColour{0, 0, 238};
    QColor hoverColour{255, 0, 0};
    bool underlineWhileOver = true;  // false: never underlined
    bool adjustToFit = true;

  signals:
    // A click did not open the target; `code` is that of the error text shown.
    void OpenFailed(int code);

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Where the pointer is, in global coordinates; the leave check asks it every 100 ms.
    virtual QPoint PointerPosition() const;

  private:
    void ApplyLook();
    void OpenOnClick();

    bool overControl_ = false;
    bool visited_ = false;
    QString url_;
    QFont normalFont_;
    QFont underlineFont_;
    QBasicTimer leaveTimer_;
};

}  // namespace norvel
