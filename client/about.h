// The About box: a tool window with the maker's web address as a link.
#pragma once

#include <QDialog>

class QFrame;

namespace platform {
class TCHAdvancedLabel;
} // namespace platform

class TaboutF : public QDialog
{
    Q_OBJECT
public:
    // The maker's page behind the link.
    static constexpr char WebAddress[] = "https://orvane.example.org";

    // Centred on parent (the main window) whenever it is shown.
    explicit TaboutF(QWidget *parent = nullptr);
    ~TaboutF() override;

    QFrame *Bevel1;
    platform::TCHAdvancedLabel *CHAdvancedLabel1;

    // A click on the box's own surface closes it.
    void FormClick();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

namespace client {
extern TaboutF *aboutF; // the box while it exists
} // namespace client
