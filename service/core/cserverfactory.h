#pragma once

#include <QHostAddress>

#include <functional>

class QObject;
class CCv740TelnetConsole;

// How the system core makes its three TCP front ends. The core only switches
// them on and off; each server is a QTcpServer (or a stand-in QObject in
// tests) with the core as its Qt parent. A function left empty means that
// front end is not available in this build: the switch traces that and stays
// without a server.
//
// standard() gives the real servers. Tests hand the core their own factory
// (CCv740Service::setServerFactory) to watch the switches with stand-ins.
struct CServerFactory
{
    // The telnet listener for the host console on address:port.
    std::function<QObject*(CCv740TelnetConsole* console, quint16 port,
                           const QHostAddress& address, QObject* owner)> telnet;
    // The diagnostics server on address:port.
    std::function<QObject*(quint16 port, const QHostAddress& address, QObject* parent)> diagnostics;
    // The host-peer message server (its port is fixed: 2000) on address.
    std::function<QObject*(const QHostAddress& address, QObject* parent)> winhost;

    static CServerFactory standard();
};
