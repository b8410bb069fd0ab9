/*
 * Wraps the window's modal questions so that a test can answer them without a user. SetNextAnswers
 * fills a queue of answers and clears the record of what was asked. Each dialog first takes the
 * front answer from that queue. Only when the queue is empty does it show a real QInputDialog or
 * QMessageBox. The queue and the captions list are file-local and shared by all three dialogs.
 */
#include "gain_server/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace Dialogs {
namespace {

// Consumed front first; only SetNextAnswers refills it.
QStringList scriptedAnswers;
// Holds the captions of scripted dialogs only; a dialog shown to the user is not recorded.
QStringList askedCaptions;

// Takes the next scripted answer; false when none is queued and the user must be asked.
bool NextScripted(const QString& caption, QString& answer)
{
    if (scriptedAnswers.isEmpty())
        return false;
    askedCaptions << caption;
    answer = scriptedAnswers.takeFirst();
    return true;
}

}  // namespace

QString Cancel()
{
    return QStringLiteral("\x01cancel");
}

void SetNextAnswers(const QStringList& answers)
{
    scriptedAnswers = answers;
    askedCaptions.clear();
}

QStringList AskedCaptions()
{
    return askedCaptions;
}

bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value)
{
    QString answer;
    if (NextScripted(caption, answer)) {
        // A scripted cancel leaves value untouched, as a rejected real dialog does.
        if (answer == Cancel())
            return false;
        value = answer;
        return true;
    }
    bool accepted = false;
    const QString entered = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &accepted);
    if (accepted)
        value = entered;
    return accepted;
}

QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& defaultText)
{
    QString value = defaultText;
    // The result is not needed: InputQuery writes value only on accept, so a cancel returns
    // defaultText.
    InputQuery(owner, caption, prompt, value);
    return value;
}

bool ConfirmWarning(QWidget* owner, const QString& text, const QString& caption)
{
    QString answer;
    // Any scripted answer other than exactly "yes" counts as No, Cancel() included.
    if (NextScripted(caption, answer))
        return answer == QLatin1String("yes");
    return QMessageBox::warning(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace Dialogs
