// The one modal message box of both programs. Tests swap the handler so that a
// message is recorded instead of blocking the run.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace platform {

using MessageHandler = std::function<void(const QString &text, QWidget *parent)>;

// Shows text modally (OK button, the application's name as caption) and returns
// when the user closes the box. Window thread only.
void ShowMessage(const QString &text, QWidget *parent = nullptr);

// Replaces the handler and returns the previous one; an empty handler brings
// back the modal box.
MessageHandler SetMessageHandler(MessageHandler handler);

// Records every message for its lifetime instead of showing it.
class ScopedMessageRecorder
{
public:
    ScopedMessageRecorder();
    ~ScopedMessageRecorder();
    ScopedMessageRecorder(const ScopedMessageRecorder &) = delete;
    ScopedMessageRecorder &operator=(const ScopedMessageRecorder &) = delete;

    const std::vector<QString> &Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

private:
    std::vector<QString> messages_;
    MessageHandler previous_;
};

} // namespace platform
