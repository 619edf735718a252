#include "app/qt/DataFolderLine.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace norvel {

namespace {

QString PathText(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

DataFolderLine::DataFolderLine(QWidget* parent) : QWidget(parent) {
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // Red, as the window's other warnings in the lists are.
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
    text_->setPalette(palette);
    open_ = new QPushButton(QStringLiteral("폴더 열기"), this);
    open_->setAutoDefault(false);
    connect(open_, &QPushButton::clicked, this, &DataFolderLine::OpenFolder);
    hide();
}

void DataFolderLine::ShowCheck(const DataFolderCheck& check) {
    if (check.missing.empty()) {
        hide();
        return;
    }
    const QString dataFolder = PathText(check.dataFolder);
    if (check.vendorDataMissing) {
        text_->setText(QStringLiteral("제조사의 Data 폴더가 없습니다."
                                      " 제조사에서 받은 Data 폴더를 여기에 넣어 주세요:\n%1")
                           .arg(dataFolder));
        folderToOpen_ = check.dataFolder.parent_path();
    } else {
        text_->setText(QStringLiteral("제조사의 Data 폴더에 설치할 파일 %1개가 없습니다 (%2 등)."
                                      " 제조사에서 받은 Data 폴더 전체를 여기에 넣어 주세요:\n%3")
                           .arg(check.missing.size())
                           .arg(QString::fromStdString(check.missing.front()), dataFolder));
        folderToOpen_ = check.dataFolder;
    }
    // The whole list, for whoever wants to compare it with the vendor's folder.
    QStringList files;
    for (const std::string& file : check.missing) {
        files << QString::fromStdString(file);
    }
    text_->setToolTip(files.join(QLatin1Char('\n')));
    open_->setToolTip(PathText(folderToOpen_));
    // Selectable only once there is something to copy: a selectable label lays its text out as a
    // document as soon as the window is polished, which would load a font before the first frame.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    show();
}

QString DataFolderLine::Text() const {
    return text_->text();
}

int DataFolderLine::LayOut(int width) {
    const QSize button = open_->sizeHint();
    const int gap = button.height() / 3;
    const int textWidth = std::max(1, width - button.width() - gap);
    const int height = std::max(text_->heightForWidth(textWidth), button.height());
    text_->setGeometry(0, 0, textWidth, height);
    open_->setGeometry(width - button.width(), (height - button.height()) / 2, button.width(),
                       button.height());
    resize(width, height);
    return height;
}

void DataFolderLine::OpenFolder() {
    // Only ever a local folder of ours; nothing from elsewhere is handed to the desktop.
    QDesktopServices::openUrl(QUrl::fromLocalFile(PathText(folderToOpen_)));
}

}  // namespace norvel
