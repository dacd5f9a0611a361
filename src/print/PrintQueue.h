#pragma once

#include "print/ReportLayout.h"

#include <QList>
#include <QString>

// Jobs for the system's print queues (CUPS). The pages are written as one PDF and handed to the
// queue with their paper size; the queue's answer is checked, so that a job the print system
// refused is never taken for printed.
namespace PrintQueue {

// True when the print system lists a queue of that name.
bool exists(const QString& printer);

// Submits `copies` of the pages to `printer` under `title`; false with the reason in `error`
// when the PDF could not be written or the queue refused the job.
bool submit(const QString& printer, const QList<report::Page>& pages, const QString& title,
            int copies, QString* error);

// The paper of the pages as the print system names it ("A4", "Custom.88.5x180mm").
QString mediaName(const QList<report::Page>& pages);

} // namespace PrintQueue
