'''Stands in for systemd-resolved on a private bus: the global properties of
org.freedesktop.resolve1.Manager that Halyard reads, with a control method
for the tests to change them. Loaded by python3-dbusmock as a local template.
'''

import socket

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.resolve1'
MAIN_OBJ = '/org/freedesktop/resolve1'
MAIN_IFACE = 'org.freedesktop.resolve1.Manager'
SYSTEM_BUS = True

AF_INET = 2
AF_INET6 = 10


def _server(text):
    '''"ifindex|address|port|server name" as one DNSEx entry.'''
    ifindex, address, port, name = text.split('|')
    if ':' in address:
        family, raw = AF_INET6, socket.inet_pton(socket.AF_INET6, address)
    else:
        family, raw = AF_INET, socket.inet_pton(socket.AF_INET, address)
    return dbus.Struct((dbus.Int32(int(ifindex)), dbus.Int32(family),
                        dbus.Array([dbus.Byte(b) for b in raw], signature='y'),
                        dbus.UInt16(int(port)), dbus.String(name)),
                       signature='iiayqs')


def _plain_server(text):
    '''The same entry without port and name, as the older DNS property has it.'''
    entry = _server(text)
    return dbus.Struct(entry[:3], signature='iiay')


def _domain(text):
    '''"ifindex|domain|route-only (0 or 1)" as one Domains entry.'''
    ifindex, name, route_only = text.split('|')
    return dbus.Struct((dbus.Int32(int(ifindex)), dbus.String(name), dbus.Boolean(route_only == '1')),
                       signature='isb')


def _globals(dot, servers, domains, resolv_conf_mode):
    return {
        'DNSOverTLS': dbus.String(dot),
        'DNSEx': dbus.Array([_server(s) for s in servers], signature='(iiayqs)'),
        'DNS': dbus.Array([_plain_server(s) for s in servers], signature='(iiay)'),
        'Domains': dbus.Array([_domain(d) for d in domains], signature='(isb)'),
        'ResolvConfMode': dbus.String(resolv_conf_mode),
    }


def load(mock, parameters):
    # A freshly installed resolved: plain DNS from the network, no routing domain.
    properties = _globals('no', ['2|192.0.2.1|0|'], [], 'stub')
    properties.update({
        'DNSStubListener': dbus.String('yes'),
        'DNSSEC': dbus.String('allow-downgrade'),
        'LLMNRHostname': dbus.String('halyard-test'),
        'CacheStatistics': dbus.Struct((dbus.UInt64(0), dbus.UInt64(0), dbus.UInt64(0)), signature='ttt'),
    })
    mock.AddProperties(MAIN_IFACE, properties)


@dbus.service.method(MOCK_IFACE, in_signature='sasass', out_signature='')
def SetGlobals(self, dot, servers, domains, resolv_conf_mode):
    '''What resolved would report after reading a configuration.'''
    self.UpdateProperties(MAIN_IFACE, _globals(dot, servers, domains, resolv_conf_mode))
