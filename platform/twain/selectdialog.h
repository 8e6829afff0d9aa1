// The modal source selection dialog: the sources by product name, OK and Cancel.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QDialogButtonBox;
class QListWidget;

namespace twain {

class TSourceSelectDialog : public QDialog
{
    Q_OBJECT
public:
    // Names are 8-bit texts as the sources give them; the first is preselected.
    explicit TSourceSelectDialog(const std::vector<std::string> &names, QWidget *parent = nullptr);

    // The highlighted row, -1 when none.
    int SelectedIndex() const;
    void SetSelectedIndex(int index);

    QListWidget *List() const { return list_; }

private:
    void UpdateOk();

    QListWidget *list_;
    QDialogButtonBox *buttons_;
};

} // namespace twain
