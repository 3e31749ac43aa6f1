#pragma once

#include "Clipboard/ClipGrouping.h"
#include "Clipboard/ClipItem.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class HistoryPickerModel;
class Workspace;

// The rows of the picker's list: the filtered clips, or the grouped rows in Groups mode. Each
// row answers its id ("clip:…", "member:…", "group:…") as RowIdRole.
class HistoryPickerRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int RowIdRole = Qt::UserRole + 1;

    explicit HistoryPickerRowsModel(HistoryPickerModel& model, QObject* parent = nullptr);

    // Takes the model's present list.
    void reload();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    bool grouped() const { return m_grouped; }
    // The row at `i` (a single row for the flat list).
    ClipGrouping::Row row(int i) const;
    QString rowId(int i) const;

private:
    HistoryPickerModel& m_model;
    bool m_grouped = false;
    QList<ClipItem> m_clips;
    QList<ClipGrouping::Row> m_rows;
};

// Paints one clip row or group header; the geometry helpers are shared with the view, which
// lays the live action menu over the painted face.
class HistoryPickerRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 61;
    static constexpr int kIndent = 18;

    // The workspace gives the source programs' icons.
    HistoryPickerRowDelegate(HistoryPickerModel& model, HistoryPickerRowsModel& rows, Workspace& workspace,
                             QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a row's parts lie inside the row rectangle.
    static QRect leadingIconRect(const QRect& row, const ClipGrouping::Row& r);
    static QRect actionsFaceRect(const QRect& row);
    QRect previewButtonRect(const QRect& row, const ClipItem& clip, bool indented = false) const;
    // Whether the clip's row offers its "Preview" button: a link with no preview, not loading.
    bool showsPreviewButton(const ClipItem& clip) const;
    // Whether the clip's row shows the busy indicator of a preview being fetched.
    bool showsPreviewLoading(const ClipItem& clip) const;
    // The "Preview" button's help text.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The "Actions" button face: symbol, "Actions", chevron on a light rounded plate.
    static void paintActionsFace(QPainter& painter, const QRect& rect);
    static QSize actionsFaceSize();

private:
    void paintHeader(QPainter& p, const QRect& r, const ClipGrouping::Row& row) const;
    void paintClip(QPainter& p, const QRect& r, const ClipItem& clip, bool indented) const;
    void paintBackground(QPainter& p, const QRect& r, int index) const;

    HistoryPickerModel& m_model;
    HistoryPickerRowsModel& m_rows;
    Workspace& m_workspace;
};
