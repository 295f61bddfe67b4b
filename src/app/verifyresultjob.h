// --verify-result FILE: whether a procedure's result is as it was written (its SHA-256 over its
// canonical content); needs no display. Exit 0 intact, 1 altered, 2 unreadable.
#pragma once

#include "batchjob.h"

namespace bms {

class VerifyResultJob : public BatchJob {
    Q_OBJECT
public:
    explicit VerifyResultJob(QString path);
    void start() override;

private:
    QString m_path;
};

} // namespace bms
