// The About box: a tool window with the maker's web address as a link.
#pragma once

#include <QDialog>

class QFrame;

namespace platform {
class TCHAdvancedLabel;
} // namespace platform

class TAboutF : public QDialog
{
    Q_OBJECT
public:
    // The maker's page behind the link.
    static constexpr char WebAddress[] = "https://orvane.example.org";

    // Centred on parent (the main window) whenever it is shown.
    explicit TAboutF(QWidget *parent = nullptr);
    ~TAboutF() override;

    QFrame *Bevel1;
    platform::TCHAdvancedLabel *CHAdvancedLabel1;
};

namespace server {
extern TAboutF *AboutF; // the box while it exists
} // namespace server
