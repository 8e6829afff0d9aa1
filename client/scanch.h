// The scanner choice dialog: a local source or a scan server.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TImageList;

class TScanchF : public QDialog
{
    Q_OBJECT
public:
    // Images come from the main window's small image list.
    explicit TScanchF(const TImageList &images, QWidget *parent = nullptr);
    ~TScanchF() override;

    QLabel *Label1;
    QLineEdit *Edit1;
    QWidget *ToolBar1;
    QToolButton *ToolButton1;
    QLabel *Label2;
    QLineEdit *Edit2;
    QWidget *ToolBar2;
    QToolButton *ToolButton2;
    QPushButton *Button1;
    QPushButton *Button2;

    // Chooses local and runs the source selection (Edit1 and ToolButton1).
    void Edit1Click();
    // Chooses remote and opens the search dialog (Edit2 and ToolButton2).
    void Edit2Click();
};

namespace client {
extern TScanchF *ScanchF; // the dialog while it exists
// The local source the dialog offers, -1 after a cancelled source selection.
extern int ChosenSourceIndex;
} // namespace client
