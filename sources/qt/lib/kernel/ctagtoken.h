#pragma once

#include "sources/qt/lib/kernel/ctag.h"

// Cuts a line into tags from left to right.
class CTagToken
{
public:
    explicit CTagToken(const QString& text);
    virtual ~CTagToken();

    bool hasMoreTokens() const { return !m_rest.isEmpty(); }
    CTag nextTag();
    // The part of the line not scanned yet.
    QString rest() const { return m_rest; }

    // Longest name or value kept; longer ones are cut and the scan goes on.
    static const int MaxLength = 1023;

private:
    QString m_rest;
};
