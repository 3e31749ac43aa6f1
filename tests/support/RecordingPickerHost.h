#pragma once

#include "History/HistoryPickerHost.h"

#include <QList>
#include <QStringList>

#include <memory>

// A picker host that writes down every call it gets, clips named by their text ("image" for an
// image clip): "paste beta", "paste beta plain", "run beta fix French", "image beta ocr",
// "prompt beta: shorter", "stack alpha,beta", "run-stack alpha,beta fix -", "close",
// "hover in". Selections go to `selections` ("beta", "none"), activity to a count.
struct RecordingPickerHost {
    QStringList calls;
    QStringList selections;
    int activity = 0;
    QList<TextAction> actions;       // what actionsFor answers
    QList<TextAction> stackActions;  // what stackActionsFor answers
    QList<HistoryImageAction> imageActions;

    static QString name(const ClipItem& clip) {
        if (const auto* t = clip.content.asText()) return t->plain;
        return QStringLiteral("image");
    }
    static QString names(const QList<ClipItem>& clips) {
        QStringList out;
        for (const ClipItem& c : clips) out << name(c);
        return out.join(QLatin1Char(','));
    }
    // Links are "Link", images "Image", everything else "Text".
    static QString tag(const ClipItem& clip) {
        if (clip.content.isImage()) return QStringLiteral("Image");
        if (clip.content.asText()->plain.startsWith(QLatin1String("https://"))) return QStringLiteral("Link");
        return QStringLiteral("Text");
    }

    HistoryPickerHost host() {
        HistoryPickerHost h;
        h.typeTag = &RecordingPickerHost::tag;
        h.onPaste = [this](const ClipItem& c, bool plain) {
            calls << QStringLiteral("paste ") + name(c) + (plain ? QStringLiteral(" plain") : QString());
        };
        h.actionsFor = [this](const ClipItem&) { return actions; };
        h.onRunSpecificAction = [this](const ClipItem& c, const TextAction& a, const std::optional<QString>& lang) {
            calls << QStringLiteral("run %1 %2 %3").arg(name(c), a.id, lang.value_or(QStringLiteral("-")));
        };
        h.imageActionsFor = [this](const ClipItem&) { return imageActions; };
        h.onRunImageAction = [this](const ClipItem& c, const HistoryImageAction& a) {
            calls << QStringLiteral("image %1 %2").arg(name(c), a.id);
        };
        h.onClose = [this] { calls << QStringLiteral("close"); };
        h.onActivity = [this] { ++activity; };
        h.onHoverChange = [this](bool inside) { calls << (inside ? QStringLiteral("hover in") : QStringLiteral("hover out")); };
        h.onSelectionChange = [this](const std::optional<ClipItem>& c) {
            selections << (c ? name(*c) : QStringLiteral("none"));
        };
        h.onRunPrompt = [this](const ClipItem& c, const QString& p) { calls << QStringLiteral("prompt %1: %2").arg(name(c), p); };
        h.stackActionsFor = [this](const QList<ClipItem>&) { return stackActions; };
        h.onPasteStack = [this](const QList<ClipItem>& clips) { calls << QStringLiteral("stack ") + names(clips); };
        h.onRunStackAction = [this](const QList<ClipItem>& clips, const TextAction& a, const std::optional<QString>& lang) {
            calls << QStringLiteral("run-stack %1 %2 %3").arg(names(clips), a.id, lang.value_or(QStringLiteral("-")));
        };
        return h;
    }
};
