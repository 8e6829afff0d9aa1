/*
 * Sends a message to the installed handler, or to a blocking box when there is none. One static
 * handler is shared by showing and swapping. A recorder installs itself when built and puts the
 * earlier handler back when destroyed, so nested recorders must end in reverse order.
 */
#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace platform {

namespace {

// The seam itself: swapped only by tests, read on the window thread.
MessageHandler &CurrentHandler()
{
    static MessageHandler handler;
    return handler;
}

void ShowModalBox(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

} // namespace

void ShowMessage(const QString &text, QWidget *parent)
{
    const MessageHandler &handler = CurrentHandler();
    if (handler)
        handler(text, parent);
    else
        ShowModalBox(text, parent);
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    MessageHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

// The handler keeps this, so the recorder must stay at its address; messages_ is declared before
// previous_ and so exists before the handler is installed.
ScopedMessageRecorder::ScopedMessageRecorder()
    : previous_(
          SetMessageHandler([this](const QString &text, QWidget *) { messages_.push_back(text); }))
{
}

ScopedMessageRecorder::~ScopedMessageRecorder()
{
    SetMessageHandler(std::move(previous_));
}

} // namespace platform
