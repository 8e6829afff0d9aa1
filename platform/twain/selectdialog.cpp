#include "platform/twain/selectdialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace twain {

TSourceSelectDialog::TSourceSelectDialog(const std::vector<std::string> &names, QWidget *parent)
    : QDialog(parent), list_(new QListWidget(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Select Source"));
    setModal(true);
    list_->setObjectName(QStringLiteral("SourceList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const std::string &name : names)
        list_->addItem(QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size())));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click needs a row under it, so it can accept without going through the OK button.
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(list_, &QListWidget::currentRowChanged, this, &TSourceSelectDialog::UpdateOk);

    SetSelectedIndex(names.empty() ? -1 : 0);
    // With no names the row stays at -1 and currentRowChanged never fires, so OK has to be
    // disabled by this direct call.
    UpdateOk();
}

int TSourceSelectDialog::SelectedIndex() const
{
    return list_->currentRow();
}

void TSourceSelectDialog::SetSelectedIndex(int index)
{
    list_->setCurrentRow(index);
}

void TSourceSelectDialog::UpdateOk()
{
    // OK means "this source": without a row there is nothing to give.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(SelectedIndex() >= 0);
}

} // namespace twain
