#!/usr/bin/env bash
# A small internet in network namespaces: one "public" namespace that holds
# the service stand-ins and routes between NAT routers, and per site a router
# namespace (its NAT made with nftables) and a host namespace behind it.
#
#   natlab.sh up   LAB SITE:KIND [SITE:KIND ...]
#   natlab.sh down LAB
#   natlab.sh check
#
# LAB is a short prefix for the namespace and interface names (unique per
# test run). SITE is a small number (1-9); KIND one of
#   full_cone         one mapping per inside port, anyone may send to it
#   restricted        one mapping per inside port, open to the addresses the
#                     inside host has sent to (any of their ports)
#   port_restricted   one mapping per inside port, open only to the exact
#                     address and port the inside host has sent to
#   symmetric         a fresh random mapping per destination, replies only
#
# Addresses: the public namespace answers on 198.51.100.1 (the stand-ins,
# forwarded to its loopback, where vmtestbed listens) and 198.51.100.2 (a
# second address, for answers that must come from elsewhere); router N has
# 192.0.2.N on the public side; its host has 10.0.N.2 behind it.
#
# Namespaces: <LAB>pub, <LAB>r<N>, <LAB>h<N>. "check" exits 0 when this
# process may create namespaces and load nftables rules, else 1 with the
# reason on standard error. "down" removes every namespace of LAB and never
# fails.
set -euo pipefail

PUB_IP=198.51.100.1
PUB_IP2=198.51.100.2

die() { echo "natlab: $*" >&2; exit 1; }

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

check() {
  command -v ip >/dev/null || die "ip (iproute2) is not installed"
  command -v nft >/dev/null || die "nft (nftables) is not installed"
  local probe="nlp$$"
  ip netns add "$probe" 2>/dev/null || die "cannot create a network namespace (needs CAP_SYS_ADMIN and CAP_NET_ADMIN)"
  if ! in_ns "$probe" nft add table ip probe 2>/dev/null; then
    ip netns del "$probe"
    die "cannot load nftables rules in a namespace (nf_tables missing?)"
  fi
  if ! ip link add "${probe}a" type veth peer name "${probe}b" 2>/dev/null; then
    ip netns del "$probe"
    die "cannot create veth pairs"
  fi
  ip link del "${probe}a" 2>/dev/null || true
  ip netns del "$probe"
}

# What comes in unasked and is not forwarded (dnat) would reach the router
# itself; it is dropped there before conntrack keeps its flow, as a NAT drops
# it. A kept flow would hold the mapping's public port for that remote, so
# that the inside host's own datagrams to it would leave from another port.
nat_rules() { # router namespace, kind, inside host address
  local ns=$1 kind=$2 inside=$3
  local masq="masquerade"
  [ "$kind" = symmetric ] && masq="masquerade random"
  local pre="" fwd_in=""
  case "$kind" in
    full_cone)
      pre="iifname \"wan\" meta l4proto udp dnat to $inside"
      fwd_in="iifname \"wan\" ct status dnat accept" ;;
    restricted)
      pre="iifname \"wan\" meta l4proto udp ip saddr @contacted dnat to $inside"
      fwd_in="iifname \"wan\" ct status dnat accept" ;;
    port_restricted|symmetric) ;;
    *) die "unknown NAT kind $kind" ;;
  esac
  in_ns "$ns" nft -f - <<EOF
table ip natlab {
  set contacted { type ipv4_addr; flags dynamic,timeout; timeout 10m; }
  chain pre {
    type nat hook prerouting priority dstnat; policy accept;
    $pre
  }
  chain post {
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" $masq
  }
  chain own {
    type filter hook input priority filter; policy accept;
    iifname "wan" ct state new drop
  }
  chain filt {
    type filter hook forward priority filter; policy drop;
    iifname "lan" update @contacted { ip daddr } accept
    ct state established,related accept
    $fwd_in
  }
}
EOF
}

up() {
  local lab=$1; shift
  local pub="${lab}pub"
  ip netns add "$pub"
  in_ns "$pub" ip link set lo up
  in_ns "$pub" ip addr add "$PUB_IP/32" dev lo
  in_ns "$pub" ip addr add "$PUB_IP2/32" dev lo
  in_ns "$pub" sysctl -qw net.ipv4.ip_forward=1
  in_ns "$pub" sysctl -qw net.ipv4.conf.all.route_localnet=1
  # The stand-ins listen on the loopback of the public namespace; what comes
  # for the first public address is handed to them there.
  in_ns "$pub" nft -f - <<EOF
table ip natlab {
  chain pre {
    type nat hook prerouting priority dstnat; policy accept;
    ip daddr $PUB_IP dnat to 127.0.0.1
  }
}
EOF
  local site kind n r h
  for site in "$@"; do
    n=${site%%:*}
    kind=${site#*:}
    r="${lab}r$n"
    h="${lab}h$n"
    ip netns add "$r"
    ip netns add "$h"
    in_ns "$r" ip link set lo up
    in_ns "$h" ip link set lo up
    # public <-> router
    ip link add "${lab}p$n" netns "$pub" type veth peer name wan netns "$r"
    in_ns "$pub" ip link set "${lab}p$n" up
    in_ns "$r" ip link set wan up
    # router <-> host
    ip link add lan netns "$r" type veth peer name eth0 netns "$h"
    in_ns "$r" ip link set lan up
    in_ns "$h" ip link set eth0 up
    in_ns "$r" sysctl -qw net.ipv4.ip_forward=1
    in_ns "$pub" ip route add "192.0.2.$n/32" dev "${lab}p$n"
    in_ns "$r" ip addr add "192.0.2.$n/32" dev wan
    in_ns "$r" ip route add "$PUB_IP/32" dev wan
    in_ns "$r" ip route add default via "$PUB_IP" dev wan onlink
    in_ns "$r" ip addr add "10.0.$n.1/24" dev lan
    in_ns "$h" ip addr add "10.0.$n.2/24" dev eth0
    in_ns "$h" ip route add default via "10.0.$n.1"
    nat_rules "$r" "$kind" "10.0.$n.2"
  done
}

down() {
  local lab=$1 ns
  for ns in $(ip netns list | awk '{print $1}'); do
    case "$ns" in
      "${lab}"pub|"${lab}"r[0-9]|"${lab}"h[0-9]) ip netns del "$ns" 2>/dev/null || true ;;
    esac
  done
}

case "${1:-}" in
  check) check ;;
  up) [ $# -ge 3 ] || die "usage: natlab.sh up LAB SITE:KIND ..."; shift; up "$@" ;;
  down) [ $# -eq 2 ] || die "usage: natlab.sh down LAB"; down "$2" ;;
  *) die "usage: natlab.sh check | up LAB SITE:KIND ... | down LAB" ;;
esac
