/*
 * Bridges Qt slots and the receive path: chunks go in as borrowed spans, and a poll turns its
 * finished messages into signals.
 */
#include "app/varq_decoder.h"

#include <span>

VarqDecoder::VarqDecoder(QObject *parent) : QObject(parent) {}

VarqDecoder::~VarqDecoder()
{
    ReceivePath::releaseTransforms();
}

void VarqDecoder::addSamples(QList<int16_t> samples)
{
    path.addSamples(std::span<const int16_t>(samples.constData(),
                                             static_cast<std::size_t>(samples.size())));
}

void VarqDecoder::poll()
{
    // The text is built from pointer and length, so it needs no terminating zero.
    for (const ReceivedMessage &message : path.poll())
        emit messageDecoded(QString::fromLatin1(message.text.data(),
                                                static_cast<qsizetype>(message.text.size())),
                            message.frequencyHz);
}
