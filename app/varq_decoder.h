#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

#include "app/receive_path.h"

// The decoder service: keeps every captured 12 kHz sample since its last
// clearing, runs the Varq decoder over them on each poll and emits every
// message the poll finished. The capture handler calls addSamples and then
// poll for each chunk; nothing here is timed or threaded.
class VarqDecoder : public QObject
{
    Q_OBJECT

public:
    explicit VarqDecoder(QObject *parent = nullptr);
    // Releases the decoder's cached transforms and search work arrays.
    ~VarqDecoder() override;

    const ReceivePath &receivePath() const { return path; }

signals:
    void messageDecoded(QString text, float frequencyHz);

public slots:
    // Appends a chunk; clears the buffer first when the chunk would take it
    // past 600 seconds (a chunk arriving at an empty buffer is kept whole).
    void addSamples(QList<int16_t> samples);
    // Decodes the windows completed since the last poll and emits, before
    // returning, each message they finished.
    void poll();

private:
    ReceivePath path;
};
