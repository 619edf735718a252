// The line above the buttons that tells a user whose program folder lacks the vendor's Data folder, or
// part of it, where that folder goes, and offers to open that place in the file manager. Installing
// stays possible: a selection may not need what is missing.
#pragma once

#include <QWidget>

#include <filesystem>

#include "install/DataCheck.h"

class QLabel;
class QPushButton;

namespace norvel {

class DataFolderLine : public QWidget {
    Q_OBJECT
  public:
    explicit DataFolderLine(QWidget* parent);

    // Shows the line for a check that found something missing, hides it for a complete Data folder.
    void ShowCheck(const DataFolderCheck& check);
    // The text shown, and the folder the button opens: the Data folder, or while none of the vendor's
    // files is there the program folder the vendor's Data folder belongs in.
    QString Text() const;
    const std::filesystem::path& FolderToOpen() const { return folderToOpen_; }
    QPushButton* OpenButton() const { return open_; }

    // Lays the line out at `width` pixels and returns its height.
    int LayOut(int width);

  private:
    void OpenFolder();

    QLabel* text_ = nullptr;
    QPushButton* open_ = nullptr;
    std::filesystem::path folderToOpen_;
};

}  // namespace norvel
