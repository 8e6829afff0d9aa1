#include "server/about.h"

#include "platform/formrules.h"
#include "platform/linklabel.h"
#include "server/quillon.h"

#include <QFrame>

namespace server {
TAboutF *AboutF = nullptr;
} // namespace server

using namespace server;

TAboutF::TAboutF(QWidget *parent) : QDialog(parent)
{
    AboutF = this;
    setObjectName(QStringLiteral("AboutF"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("About"));
    setFont(FormFont());
    setFixedSize(297, 101);
    // Centred on the main window; closed by its close box only.
    platform::PlaceOnShow(*this, platform::FormPosition::MainFormCenter, parent);
    platform::IgnoreEscape(*this);

    // Both children get this box as their Qt parent, which deletes them, so the destructor does
    // not.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(21, 44, 257, 5);

    CHAdvancedLabel1 = new platform::TCHAdvancedLabel(this);
    CHAdvancedLabel1->setObjectName(QStringLiteral("CHAdvancedLabel1"));
    CHAdvancedLabel1->move(112, 76);
    CHAdvancedLabel1->SetLink(QUrl(QString::fromLatin1(WebAddress)));
}

TAboutF::~TAboutF()
{
    // A box made later has taken the pointer over; destroying an earlier one must leave it alone.
    if (AboutF == this)
        AboutF = nullptr;
}
