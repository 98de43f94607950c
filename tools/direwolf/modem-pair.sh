# The Dire Wolf modem pair of scripts/direwolf-check and scripts/sids-check, sourced by both:
# one instance modulates the frames it gets on its KISS port into a named pipe, the other
# demodulates them from that pipe and serves what it decodes on a KISS port of its own.
# The caller defines fail, kiss (tools/direwolf/kiss.pl) and the array pids.

# wait_for SECONDS FILE PATTERN [COUNT]: until FILE has COUNT lines matching PATTERN.
wait_for() {
    local deadline=$((SECONDS + $1)) want=${4:-1} n
    # A file that is not there yet has no lines.
    while n=$(grep -acE "$3" "$2" 2>/dev/null || true); [ "${n:-0}" -lt "$want" ]; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# start_modem_pair DIR BAUD RATE: starts both in DIR and waits for their KISS ports; sets
# tx_port (frames to send go there), rx_port (the decoded ones come from there), tx_pid, rx_pid.
start_modem_pair() {
    local dir=$1 baud=$2 rate=$3 who
    tx_port=$(kiss freeport)
    rx_port=$(kiss freeport)
    while [ "$rx_port" = "$tx_port" ]; do rx_port=$(kiss freeport); done
    mkfifo "$dir/air.fifo" "$dir/quiet.fifo"
    # Held open read-write by this shell: the receiver never sees end of file between
    # transmissions, and the transmitter's silent input blocks instead of spinning.
    exec {air}<>"$dir/air.fifo" {quiet}<>"$dir/quiet.fifo"

    # Dire Wolf 1.6 plays only to ALSA devices; ALSA's file plugin over the null device turns the
    # transmitter's audio into raw 16-bit samples in the pipe. HOME points ALSA at this .asoundrc.
    mkdir -p "$dir/txhome"
    cat > "$dir/txhome/.asoundrc" <<ASOUND
pcm.orvanta_air {
    type file
    slave.pcm "null"
    file "$dir/air.fifo"
    format "raw"
}
ASOUND
    local common="ARATE $rate
ACHANNELS 1
CHANNEL 0
MODEM $baud
AGWPORT 0"
    printf 'ADEVICE stdin orvanta_air\n%s\nKISSPORT %s\n' "$common" "$tx_port" > "$dir/tx.conf"
    printf 'ADEVICE stdin null\n%s\nKISSPORT %s\n' "$common" "$rx_port" > "$dir/rx.conf"

    direwolf -t 0 -q d -c "$dir/rx.conf" <&"$air" > "$dir/rx.log" 2>&1 &
    rx_pid=$!; pids+=("$rx_pid")
    HOME=$dir/txhome direwolf -t 0 -q d -c "$dir/tx.conf" <&"$quiet" > "$dir/tx.log" 2>&1 &
    tx_pid=$!; pids+=("$tx_pid")
    for who in rx tx; do
        wait_for 15 "$dir/$who.log" 'Ready to accept KISS TCP client' ||
            { cat "$dir/$who.log" >&2; fail "Dire Wolf ($who) did not open its KISS port"; }
    done
}
