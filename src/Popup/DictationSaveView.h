#pragma once

#include "Popup/PopupBlockView.h"

// Where a finished dictation should go: copy, clip, note or file.
class DictationSaveView final : public PopupBlockView {
    Q_OBJECT
public:
    DictationSaveView(PopupModel& model, const PopupViewOptions& options, QWidget* parent = nullptr);
    void sync(PopupModel::Field) override {}

    // Non-empty pieces of the text between white space.
    static int wordCount(const QString& text);
    // "1 word", "0 words", "3 words".
    static QString wordCountText(int count);
};
