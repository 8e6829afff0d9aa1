#include "search.h"

#include "scan.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

TSearchF *SearchF = nullptr;

namespace {

QPushButton *MakeButton(QWidget &parent, const char *name, int left)
{
    auto *button = new QPushButton(&parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 140, 75, 21);
    button->setAutoDefault(false);
    return button;
}

} // namespace

TSearchF::TSearchF(QWidget *parent) : QDialog(parent)
{
    SearchF = this;
    setObjectName(QStringLiteral("SearchF"));
    // A sizeable tool window without border icons; its buttons close it.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(FormFont());
    // The outer 392 x 204 less a sizeable tool window's frame and small caption.
    resize(ClientWidth, ClientHeight);

    NextGrid1 = new TNextGrid(*this, "NextGrid1", {8, 16, 369, 105});
    NextGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    NxTextColumn1 = new TNxTextColumn(*NextGrid1, 0, "NxTextColumn1", 110);
    NxTextColumn2 = new TNxTextColumn(*NextGrid1, 1, "NxTextColumn2", 245);
    // The description column takes the rest of the grid's width.
    NextGrid1->horizontalHeader()->setStretchLastSection(true);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->move(16, 132);

    QProgressBar1 = new QProgressBar(this);
    QProgressBar1->setObjectName(QStringLiteral("QProgressBar1"));
    QProgressBar1->setGeometry(16, 150, 161, 9);
    QProgressBar1->setRange(0, 15);
    QProgressBar1->setValue(0);
    QProgressBar1->setTextVisible(false);

    Button1 = MakeButton(*this, "Button1", 200);
    Button2 = MakeButton(*this, "Button2", 296);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(800);

    setTabOrder(NextGrid1, Button1);
    setTabOrder(Button1, Button2);
}

TSearchF::~TSearchF()
{
    if (SearchF == this)
        SearchF = nullptr;
}
