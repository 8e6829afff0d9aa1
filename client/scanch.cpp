#include "scanch.h"

#include "scan.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

TScanchF *ScanchF = nullptr;

namespace {

// Keeps a control's hint from showing: it is set, but never shown.
class THintHider : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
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

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, ToolButton1);
    setTabOrder(ToolButton1, ToolButton2);
}

TScanchF::~TScanchF()
{
    if (ScanchF == this)
        ScanchF = nullptr;
}
