// The destination list: its registry form, the folder rule that paints a
// destination red, and the in-place editor that reports each keystroke.
#pragma once

#include <QColor>
#include <QMetaObject>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class TRegistry;
} // namespace platform

namespace client {

inline constexpr char RecentFilesKey[] = "\\SOFTWARE\\Brindel\\Orvane\\RecentFiles";

// "F0", "F1", ...: the value name of a row.
std::string RecentFileValue(int index);

// Replaces the stored list by rows; a key that cannot be opened takes nothing.
void StoreRecentFiles(platform::TRegistry &reg, const std::vector<std::string> &rows);
// The stored list up to its first missing index; none when there is no key.
std::optional<std::vector<std::string>> ReadRecentFiles(platform::TRegistry &reg);

// The folder of a destination: up to its last "/", the root keeping its slash.
std::string DestinationFolder(const std::string &destination);
// A destination with a folder part that is no directory (a bare name never is).
bool DestinationFolderMissing(const std::string &destination);

// A connection that ends with its holder. A window's connection to a sender
// that outlives it (qApp) is held by such a member, so that it is gone before
// ~QWidget deletes the children, whose destruction still emits signals.
class ScopedConnection
{
public:
    ScopedConnection() = default;
    explicit ScopedConnection(QMetaObject::Connection connection)
        : connection_(std::move(connection))
    {
    }
    ~ScopedConnection() { QObject::disconnect(connection_); }
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;
    ScopedConnection &operator=(QMetaObject::Connection connection)
    {
        QObject::disconnect(connection_);
        connection_ = std::move(connection);
        return *this;
    }

private:
    QMetaObject::Connection connection_;
};

// Cells whose text colour a handler decides at each paint, and an in-place
// editor that reports every change the user makes to its text.
class TCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using EditHandler = std::function<void(int column, const QString &value)>;
    using FormatHandler = std::function<void(int column, int row, QColor &textColor)>;

    TCellDelegate(QObject *parent, EditHandler onEdit, FormatHandler onFormat);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    EditHandler onEdit_;
    FormatHandler onFormat_;
};

} // namespace client

// Panel 1 of the main window's status bar, as bytes for file names.
std::string CurrentDestination();
