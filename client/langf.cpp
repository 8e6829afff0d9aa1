#include "client/langf.h"

#include "client/about.h"
#include "client/scan.h"
#include "client/scanch.h"
#include "client/search.h"
#include "client/view.h"
#include "platform/formrules.h"
#include "platform/profile.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QTableWidget>

using namespace client;

TLanguageF *client::LanguageF = nullptr;

namespace {

QWidget *WindowOf(TargetWindow window)
{
    switch (window) {
    case TargetWindow::Main:
        return ScanF;
    case TargetWindow::ScannerChoice:
        return ScanchF;
    case TargetWindow::Language:
        return LanguageF;
    case TargetWindow::About:
        return aboutF;
    case TargetWindow::Viewer:
        return ViewF;
    case TargetWindow::Search:
        return SearchF;
    }
    return nullptr;
}

// The component of that name that belongs to window itself: the other windows
// are children of the main window and reuse its component names.
QObject *ComponentOf(QWidget &window, const char *name)
{
    for (QObject *object : window.findChildren<QObject *>(QString::fromLatin1(name))) {
        QObject *owner = object;
        while (owner != nullptr && !owner->isWidgetType())
            owner = owner->parent();
        if (owner != nullptr && static_cast<QWidget *>(owner)->window() == &window)
            return object;
    }
    return nullptr;
}

void SetText(const LanguageTarget &target, const QString &text)
{
    QWidget *window = WindowOf(target.window);
    if (window == nullptr)
        return;
    if (*target.component == '\0') {
        window->setWindowTitle(text);
        return;
    }
    QObject *component = ComponentOf(*window, target.component);
    if (component == nullptr)
        return;
    switch (target.property) {
    case TargetProperty::Hint:
        if (auto *widget = qobject_cast<QWidget *>(component))
            widget->setToolTip(text);
        break;
    case TargetProperty::Caption:
        if (auto *label = qobject_cast<QLabel *>(component)) {
            label->setText(text);
            label->adjustSize(); // labels size themselves to their text
        } else if (auto *button = qobject_cast<QAbstractButton *>(component))
            button->setText(text);
        break;
    case TargetProperty::HeaderCaption:
        if (auto *column = qobject_cast<TNxTextColumn *>(component))
            column->SetHeader(text);
        break;
    }
}

} // namespace

std::string LanguageFilePath()
{
    return QCoreApplication::applicationDirPath().toLocal8Bit().toStdString() + "/" +
           LanguageFileName;
}

void LoadLanguage(const std::string &Name)
{
    // 1.-3. The file may have changed since the last load.
    LangStrings.Clear();
    const LanguageLoad load = LanguageLines(
        Name.empty() ? platform::TProfile() : platform::TProfile::Read(LanguageFilePath()), Name);
    for (const std::string &line : load.lines)
        LangStrings.Add(line);
    if (load.builtIn)
        LanguageName = BuiltInLanguageName;
    // 4.
    ShowScannerStatus();
}

void ApplyLanguage(const std::string &Name)
{
    // A copy: loading may change LanguageName, which callers pass in.
    const std::string asked = Name;
    LoadLanguage(asked);
    WriteClientValue("Language", asked);
    for (const LanguageTarget &target : LanguageTargets())
        SetText(target, LangText(target.key));
}

void TDropDownBox::showPopup()
{
    dropped_ = true;
    QComboBox::showPopup();
}

void TDropDownBox::hidePopup()
{
    QComboBox::hidePopup();
    // The box also hides its list when it is hidden itself; only an open list closes up.
    if (dropped_) {
        dropped_ = false;
        emit closedUp();
    }
}

TLanguageF::TLanguageF(QWidget *parent) : QDialog(parent)
{
    LanguageF = this;
    setObjectName(QStringLiteral("LanguageF"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setFixedSize(199, 64);
    // Centred on the main window; closed by its close box or the list closing up.
    platform::PlaceOnShow(*this, platform::FormPosition::MainFormCenter, parent);
    platform::IgnoreEscape(*this);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->setTextFormat(Qt::PlainText);

    ComboBox1 = new TDropDownBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(8, 32, 185, 21);
    ComboBox1->setEditable(true);
    // What is typed stays as typed: no completion, and Enter adds no item.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);

    // Only the user's changes: a pick from the list, or a key typed into the box.
    connect(ComboBox1, &QComboBox::activated, this, &TLanguageF::ComboBox1Change);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TLanguageF::ComboBox1Change);
    connect(ComboBox1, &TDropDownBox::closedUp, this, &TLanguageF::ComboBox1CloseUp);
}

TLanguageF::~TLanguageF()
{
    if (LanguageF == this)
        LanguageF = nullptr;
}

void TLanguageF::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TLanguageF::FormShow()
{
    ComboBox1->clear();
    for (const std::string &name : platform::TProfile::Read(LanguageFilePath()).SectionNames())
        ComboBox1->addItem(QString::fromLocal8Bit(name));
    ComboBox1->setEditText(QString::fromLocal8Bit(LanguageName));
}

void TLanguageF::ComboBox1Change()
{
    LanguageName = ComboBox1->currentText().toLocal8Bit().toStdString();
    ApplyLanguage(LanguageName);
}

void TLanguageF::ComboBox1CloseUp()
{
    close();
}
