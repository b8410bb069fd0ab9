// dialogs.h -- the window's modal questions, behind one seam so that tests can answer them.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace Dialogs {

// Input query: true with the entered text in `value`, false when cancelled.
bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value);

// Input box: the entered text, or `defaultText` when cancelled.
QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& defaultText);

// Warning box with Yes and No; true for Yes.
bool ConfirmWarning(QWidget* owner, const QString& text, const QString& caption);

// For tests: the next dialogs take these answers in order instead of asking. An answer of
// Cancel() cancels an input, "yes"/"no" answer a confirmation. What each dialog asked is kept.
QString Cancel();
void SetNextAnswers(const QStringList& answers);
QStringList AskedCaptions();

}  // namespace Dialogs
