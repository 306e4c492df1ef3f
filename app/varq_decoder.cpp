#include "app/varq_decoder.h"

#include <span>

VarqDecoder::VarqDecoder(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ReceivedMessage>();
}

VarqDecoder::~VarqDecoder()
{
    ReceivePath::releaseTransforms();
}

void VarqDecoder::addSamples(QList<int16_t> samples)
{
    path.addSamples(std::span<const int16_t>(samples.constData(),
                                             static_cast<std::size_t>(samples.size())));
    clock.noteChunk(std::chrono::system_clock::now(),
                    path.clearedSamples() + static_cast<std::int64_t>(path.bufferSize()));
}

void VarqDecoder::poll()
{
    for (ReceivedMessage &message : path.poll()) {
        message.utcStart = clock.timeOf(message.timeSeconds);
        emit messageDecoded(message);
    }
}
