#pragma once

#include <QColor>
#include <QUuid>
#include <QWidget>

#include <optional>

class HistoryManagerModel;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
struct ClipItem;

// The right-hand side of the history manager: the selected clip in full, with its pin, copy
// and delete buttons, its link card, the label and key fields and where it came from.
class HistoryManagerDetailView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryManagerDetailView(HistoryManagerModel& model, QWidget* parent = nullptr);

    // The window's shared look: a colour at an opacity, a thin divider line.
    static QColor withAlpha(QColor color, double alpha);
    static QFrame* divider(Qt::Orientation orientation);

    // Shows the model's state; the fields keep what the user is typing.
    void render();

    // For tests: the parts a user reads and presses.
    bool showsEmptyState() const;
    QLabel* emptyText() const { return m_emptyText; }
    QLabel* kindCapsule() const { return m_kind; }
    QPushButton* pinButton() const { return m_pin; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* deleteButton() const { return m_delete; }
    QPlainTextEdit* textView() const { return m_text; }
    QLabel* truncationNote() const { return m_note; }
    QLabel* imageUnavailable() const { return m_imageMissing; }
    // The image shown, null when none.
    const QImage* shownImage() const;
    QWidget* linkSection() const { return m_linkSection; }
    QToolButton* fetchButton() const { return m_fetch; }
    QLabel* loadingText() const { return m_loadingText; }
    QWidget* linkCard() const { return m_card; }
    QLabel* cardTitle() const { return m_cardTitle; }
    QLabel* cardHost() const { return m_cardHost; }
    QLabel* cardDescription() const { return m_cardDescription; }
    QLabel* cardIcon() const { return m_cardIcon; }
    bool cardShowsFallbackIcon() const { return m_cardFallbackIcon; }
    QLineEdit* labelField() const { return m_labelField; }
    QLineEdit* keyField() const { return m_keyField; }
    QLabel* keyHint() const { return m_keyHint; }
    // "From", "Copied", "Size" and their values, in order, as shown.
    QList<QPair<QString, QString>> metadata() const;

private:
    void renderClip(const ClipItem& clip);
    void renderLinkSection(const ClipItem& clip);
    void renderPreview(const ClipItem& clip, bool newClip);
    void renderMetadata(const ClipItem& clip);
    void showLinkState(int index);

    HistoryManagerModel& m_model;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_emptyText = nullptr;

    QLabel* m_kind = nullptr;
    QPushButton* m_pin = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_delete = nullptr;

    QWidget* m_linkSection = nullptr;
    QList<QWidget*> m_linkStates;  // card, loading, button
    QWidget* m_card = nullptr;
    QLabel* m_cardIcon = nullptr;
    QLabel* m_cardTitle = nullptr;
    QLabel* m_cardHost = nullptr;
    QLabel* m_cardDescription = nullptr;
    bool m_cardFallbackIcon = false;
    QWidget* m_loading = nullptr;
    QLabel* m_loadingText = nullptr;
    QToolButton* m_fetch = nullptr;

    QStackedWidget* m_previewStack = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_note = nullptr;
    class ScaledImage* m_image = nullptr;
    QLabel* m_imageMissing = nullptr;

    QLineEdit* m_labelField = nullptr;
    QLineEdit* m_keyField = nullptr;
    QLabel* m_keyHint = nullptr;
    QWidget* m_metaRow = nullptr;
    QList<QPair<QLabel*, QLabel*>> m_meta;

    std::optional<QUuid> m_shownClip;
    QString m_shownContent;
};
