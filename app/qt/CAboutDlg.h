// The About box: the program's icon, name and version.
#pragma once

#include <QDialog>

namespace norvel {

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace norvel
