#include "client/scanch.h"

#include "client/scan.h"
#include "client/search.h"
#include "platform/formrules.h"
#include "platform/messagebox.h"
#include "platform/twain/twain.h"
#include "shared/protocol.h"
#include "shared/scansetup.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <string>

using namespace client;

TScanchF *client::ScanchF = nullptr;
int client::ChosenSourceIndex = -1;

namespace {

// Keeps a control's hint from showing: it is set, but never shown.
class THintHider : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning true consumes the event before the control sees it, so the tooltip never
        // opens.
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// An edit field has no click of its own; a released button on it counts as one.
class TClickFilter : public QObject
{
public:
    TClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent), onClick_(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any mouse button counts. The callback may run a whole modal dialog, and the edit gets
        // the release only after that has ended.
        if (event->type() == QEvent::MouseButtonRelease)
            onClick_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClick_;
};

QLabel *MakeLabel(QWidget &parent, const char *name, int left, int top)
{
    auto *label = new QLabel(&parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    return label;
}

QLineEdit *MakeEdit(QWidget &parent, const char *name, const QRect &place)
{
    auto *edit = new QLineEdit(&parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    return edit;
}

// Returns the button and hands its container back through toolBar; the container owns the button
// and is itself owned by parent.
QToolButton *MakeChooser(QWidget &parent, const char *bar, const char *name, int top,
                         const TImageList &images, QWidget *&toolBar)
{
    toolBar = new QWidget(&parent);
    toolBar->setObjectName(QString::fromLatin1(bar));
    toolBar->setGeometry(200, top, 33, 29);
    auto *button = new QToolButton(toolBar);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(0, 0, 23, 22);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(16, 16));
    button->setIcon(images.Image(13));
    button->setProperty("imageIndex", 13);
    return button;
}

QPushButton *MakeButton(QWidget &parent, const char *name, int left)
{
    auto *button = new QPushButton(&parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 120, 75, 21);
    // Neither button is the dialog's default.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TScanchF::TScanchF(const TImageList &images, QWidget *parent) : QDialog(parent)
{
    ScanchF = this;
    setObjectName(QStringLiteral("ScanchF"));
    // No border icons: its two buttons close it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(FormFont());
    setFixedSize(241, 156);
    // Centred on the main window; only its two buttons close it.
    platform::PlaceOnShow(*this, platform::FormPosition::MainFormCenter, parent);
    platform::IgnoreEscape(*this);

    Label1 = MakeLabel(*this, "Label1", 16, 8);
    Edit1 = MakeEdit(*this, "Edit1", {16, 24, 185, 21});
    Edit1->setReadOnly(true);
    Edit1->installEventFilter(new THintHider(Edit1));
    ToolButton1 = MakeChooser(*this, "ToolBar1", "ToolButton1", 24, images, ToolBar1);
    Label2 = MakeLabel(*this, "Label2", 16, 68);
    Edit2 = MakeEdit(*this, "Edit2", {16, 84, 185, 21});
    ToolButton2 = MakeChooser(*this, "ToolBar2", "ToolButton2", 84, images, ToolBar2);
    Button1 = MakeButton(*this, "Button1", 16);
    Button2 = MakeButton(*this, "Button2", 144);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Qt asks the filter installed last first, so this one sees each event before the hint hider
    // and must pass it on.
    Edit1->installEventFilter(new TClickFilter(Edit1, [this] { Edit1Click(); }));
    Edit2->installEventFilter(new TClickFilter(Edit2, [this] { Edit2Click(); }));
    connect(ToolButton1, &QToolButton::clicked, this, &TScanchF::Edit1Click);
    connect(ToolButton2, &QToolButton::clicked, this, &TScanchF::Edit2Click);

    // Each call links one pair, so every call starts with the control the previous one ended on.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, ToolButton1);
    setTabOrder(ToolButton1, ToolButton2);
}

TScanchF::~TScanchF()
{
    // A newer dialog may have taken over the pointer; only the current one clears it.
    if (ScanchF == this)
        ScanchF = nullptr;
}

void TScanchF::Edit1Click()
{
    Edit1->setEnabled(true);
    Edit2->setEnabled(false);
    if (ScanF == nullptr)
        return;
    twain::TTwainManager &manager = *ScanF->Twain1;
    if (!manager.LoadLibrary()) {
        platform::ShowMessage(LangText("m025"), this);
        return;
    }
    // The list is read afresh, so a scanner plugged in meanwhile is offered.
    manager.UnloadSourceManager(false);
    manager.LoadSourceManager();
    ChosenSourceIndex = manager.SelectSource(this);
    if (ChosenSourceIndex >= 0)
        Edit1->setText(
            QString::fromLocal8Bit(scansetup::ProductNameOf(manager, ChosenSourceIndex).c_str()));
}

// ChosenSourceIndex is left alone, as the remote branch does not read it.
void TScanchF::Edit2Click()
{
    Edit1->setEnabled(false);
    Edit2->setEnabled(true);
    // Select writes the chosen address into Edit2 itself.
    if (SearchF != nullptr)
        SearchF->exec();
}

void TScanF::ToolButton5Click()
{
    if (ScanchF == nullptr)
        return;
    ScanchF->Edit1->setEnabled(LocalMode);
    ScanchF->Edit2->setEnabled(!LocalMode);
    ScanchF->Edit1->setText(
        SelectedSource >= 0
            ? QString::fromLocal8Bit(scansetup::ProductNameOf(*Twain1, SelectedSource).c_str())
            : QString());
    ScanchF->Edit2->setText(QString::fromLocal8Bit(IdTCPClient1.Host().c_str()));
    ChosenSourceIndex = SelectedSource;
    if (ScanchF->exec() != QDialog::Accepted)
        return;

    if (ScanchF->Edit1->isEnabled()) {
        LocalMode = true;
        SelectedSource = ChosenSourceIndex;
        ::ShowScannerStatus();
        // Without a source the previous choice stays stored.
        if (SelectedSource == -1)
            return;
        WriteClientValue("Scanner", "local");
        WriteClientValue("Local", scansetup::ProductNameOf(*Twain1, SelectedSource));
        SetupLocalSource();
        return;
    }

    // Stored as typed: no check, no trimming.
    const std::string host = ScanchF->Edit2->text().toLocal8Bit().toStdString();
    WriteClientValue("Scanner", "remote");
    WriteClientValue("Remote", host);
    IdTCPClient1.SetHost(host);
    LocalMode = false;
    SendCommand(wire::BuildLine({wire::GetPar}));
}
