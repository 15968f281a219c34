/*
 * Feeds a fixed three-column table from a row count and a text callback, storing no cell text
 * itself. The control's public calls forward to the nested model, which announces each change to
 * the view; the view then asks back through data() for the cells it needs. Create needs a parent
 * and applies the rectangle kept by the constructor.
 */
#include "player/kit/Win32_ListViewControl.h"

#include <QHeaderView>

class Win32_ListViewControl::Model : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A valid parent means a cell is being asked for children; a flat table must answer 0 there,
    // as must columnCount.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        // Until a callback is set, only column 0 has text.
        if (!cellText_) return index.column() == 0 ? QVariant(QStringLiteral("Item 0")) : QVariant();
        return QString::fromStdString(cellText_(index.row(), index.column()));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        static const char* const kTitles[] = {"Time", "Speaker", "Event"};
        return section >= 0 && section < 3 ? QVariant(QString::fromLatin1(kTitles[section])) : QVariant();
    }

    // Negative counts become 0, and an unchanged count announces nothing. Going from 255 to 3
    // removes rows 3 to 254; going from 3 to 5 inserts rows 3 and 4. Qt requires rows_ to change
    // between the begin and end calls, or the view's idea of the rows no longer matches the model.
    void SetRows(int count) {
        count = std::max(0, count);
        if (count > rows_) {
            beginInsertRows({}, rows_, count - 1);
            rows_ = count;
            endInsertRows();
        } else if (count < rows_) {
            beginRemoveRows({}, count, rows_ - 1);
            rows_ = count;
            endRemoveRows();
        }
    }
    int Rows() const { return rows_; }
    void SetCellText(CellText cellText) {
        cellText_ = std::move(cellText);
        Refresh();
    }
    void Refresh() {
        // With no rows there is no valid index to name, so nothing is emitted.
        if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 2));
    }

private:
    int rows_ = kPlaceholderRows;
    CellText cellText_;
};

// The model is a child of this widget, so Qt deletes it along with the view.
Win32_ListViewControl::Win32_ListViewControl(QWidget* parent, int left, int top, int right, int bottom)
    : QTableView(parent), model_(new Model(this)), left_(left), top_(top), right_(right), bottom_(bottom) {
    setObjectName(QString::number(kControlId));
    setModel(model_);
}

bool Win32_ListViewControl::Create() {
    if (!parentWidget()) return false;
    setGeometry(left_, top_, right_ - left_, bottom_ - top_);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(false);
    // The three columns fill the width the owner gave; the frame's pixels
    // would otherwise call for a horizontal scroll bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColumnWidth(0, 80);
    setColumnWidth(1, 100);
    // The first two columns take 80 + 100 = 180, so a control 500 wide leaves 320 here.
    setColumnWidth(2, (right_ - left_) - 180);
    show();
    return true;
}

void Win32_ListViewControl::SetItemCount(int count) { model_->SetRows(count); }
int Win32_ListViewControl::ItemCount() const { return model_->Rows(); }
void Win32_ListViewControl::SetCellText(CellText cellText) { model_->SetCellText(std::move(cellText)); }
void Win32_ListViewControl::RefreshRows() { model_->Refresh(); }
