// The record store's news as Qt signals, for the views of the window's thread.
#pragma once

#include "core/record_store.h"

#include <QObject>

namespace orvanta {

class StoreSignals final : public QObject, public RecordStoreObserver {
    Q_OBJECT

public:
    // Watches store until destroyed; store must outlive it.
    explicit StoreSignals(const RecordStore& store, QObject* parent = nullptr)
        : QObject(parent), store_(store) {
        store_.addObserver(this);
    }
    ~StoreSignals() override { store_.removeObserver(this); }

    void recordsAppended(int first, int last) override { emit appended(first, last); }
    void storeReplaced() override { emit replaced(); }

signals:
    void appended(int first, int last);
    void replaced();

private:
    const RecordStore& store_;
};

} // namespace orvanta
