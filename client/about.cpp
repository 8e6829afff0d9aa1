/*
 * Builds the About box in code, with fixed positions, and publishes the newest one through the
 * global aboutF until it is destroyed. A left click released on the box goes through FormClick to
 * close(), the same way out as its close box.
 */
#include "client/about.h"

#include "client/scan.h"
#include "platform/formrules.h"
#include "platform/linklabel.h"

#include <QFrame>
#include <QLinearGradient>
#include <QMouseEvent>

using namespace client;

TaboutF *client::aboutF = nullptr;

TaboutF::TaboutF(QWidget *parent) : QDialog(parent)
{
    aboutF = this;
    setObjectName(QStringLiteral("aboutF"));
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close box
    // named here remain.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setFixedSize(312, 103);
    // Centred on the main window; closed by its close box or a click on it.
    platform::PlaceOnShow(*this, platform::FormPosition::MainFormCenter, parent);
    platform::IgnoreEscape(*this);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(23, 44, 257, 5);

    CHAdvancedLabel1 = new platform::TCHAdvancedLabel(this);
    CHAdvancedLabel1->setObjectName(QStringLiteral("CHAdvancedLabel1"));
    // The horizontal gradient of the link's text: from deep blue to sky blue.
    QLinearGradient gradient(0, 0, 1, 0);
    // In this mode the gradient's 0 to 1 spans the whole device painted on, whatever its width in
    // pixels.
    gradient.setCoordinateMode(QGradient::StretchToDeviceMode);
    gradient.setColorAt(0, QColor(0, 60, 116));
    gradient.setColorAt(1, QColor(60, 140, 230));
    QPalette palette = CHAdvancedLabel1->palette();
    palette.setBrush(QPalette::WindowText, QBrush(gradient));
    CHAdvancedLabel1->setPalette(palette);
    CHAdvancedLabel1->setForegroundRole(QPalette::WindowText);
    CHAdvancedLabel1->move(114, 80);
    CHAdvancedLabel1->SetLink(QUrl(QString::fromLatin1(WebAddress)));
}

TaboutF::~TaboutF()
{
    // A later box may have taken the global over; only the box it still names clears it.
    if (aboutF == this)
        aboutF = nullptr;
}

void TaboutF::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        FormClick();
}

void TaboutF::FormClick()
{
    // Without WA_DeleteOnClose this only hides the box, so aboutF stays set and the box can be
    // shown again.
    close();
}
