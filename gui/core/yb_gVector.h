// One reply row of a transaction: the argument of a kind-1 GUI event. Owns both arrays and
// every value in them; from its delivery on it belongs to the page that receives it, which
// may keep any value by clearing its slot before deleting the row.
#pragma once
#include <QObject>

class yb_gVector : public QObject {
    Q_OBJECT
public:
    // Copies the two arrays (not the values they point to) and takes over the values.
    yb_gVector(int argc, void** values, int* types, int last);
    ~yb_gVector() override;

    // Releases every value by type and nulls its slot; stops with 0 at a YB_BLOB. 1 otherwise.
    int trans_free_args();
    // With the preference YB_GUI_TRACE set, prints the row's types and sizes (never its
    // values, which may be secrets) as debug lines.
    void display() const;

    int argc = 0;
    void** values = nullptr;  // null when argc is 0
    int* types = nullptr;     // null when argc is 0
    int last = 0;
};
