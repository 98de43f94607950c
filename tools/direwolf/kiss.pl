#!/usr/bin/perl
# KISS helpers for scripts/direwolf-check, scripts/sids-check and scripts/influx-check; plain
# Perl so the checks need nothing beyond Debian's base.
use strict;
use warnings;
use IO::Socket::INET;
use Time::HiRes qw(sleep);

my $FEND = "\xC0";

sub slurp {
    my ($path) = @_;
    open my $fh, '<:raw', $path or die "kiss.pl: cannot read $path: $!\n";
    local $/;
    my $data = <$fh>;
    return defined $data ? $data : '';
}

sub unescape {
    my ($s) = @_;
    $s =~ s/\xDB([\xDC\xDD])/$1 eq "\xDC" ? "\xC0" : "\xDB"/ge;
    return $s;
}

sub escape {
    my ($s) = @_;
    $s =~ s/\xDB/\xDB\xDD/g;
    $s =~ s/\xC0/\xDB\xDC/g;
    return $s;
}

# Data frames of a KISS file, unescaped, without the command byte; text timestamp records
# (command 0x09) are skipped.
sub data_frames {
    my @out;
    for my $path (@_) {
        for my $raw (split /\xC0/, slurp($path)) {
            next if $raw eq '';
            my $cmd = ord(substr($raw, 0, 1));
            next if $cmd == 0x09 || ($cmd & 0x0F) != 0;
            push @out, unescape(substr($raw, 1));
        }
    }
    return @out;
}

# Data frames of KISS files as [time, frame]: the time of the timestamp record before the frame
# as ISO 8601 UTC with milliseconds ("2026-01-15T08:00:00.123Z"), empty before the first.
sub stamped_frames {
    my @out;
    for my $path (@_) {
        my $time = '';
        for my $raw (split /\xC0/, slurp($path)) {
            next if $raw eq '';
            my $cmd = ord(substr($raw, 0, 1));
            my $body = unescape(substr($raw, 1));
            if ($cmd == 0x09) {
                if ($body =~ /^(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d{3}) UTC$/) {
                    $time = "$1T$2Z";
                } elsif (length($body) == 8) {
                    my ($hi, $lo) = unpack('NN', $body);
                    my $ms = $hi * 4294967296 + $lo;
                    my @t = gmtime(int($ms / 1000));
                    $time = sprintf('%04d-%02d-%02dT%02d:%02d:%02d.%03dZ', $t[5] + 1900, $t[4] + 1,
                                    $t[3], $t[2], $t[1], $t[0], $ms % 1000);
                }
                next;
            }
            next if ($cmd & 0x0F) != 0;
            push @out, [$time, $body];
        }
    }
    return @out;
}

# An AX.25 UI frame of SIZE bytes after the address field ADDRESS (destination and source,
# 7 bytes each).
sub ui_frame {
    my ($address, $size, $text) = @_;
    return substr($address . "\x03\xF0" . $text . ('.' x $size), 0, $size);
}

# An AX.25 address of CALL (6 characters at most) and SSID 0; LAST marks the field's last one.
sub ax25_address {
    my ($call, $last) = @_;
    return join('', map { chr(ord($_) << 1) } split //, sprintf('%-6s', $call)) .
           ($last ? "\x61" : "\x60");
}

sub is_beacon {
    my ($f) = @_;
    return length($f) == 142 && substr($f, 14, 2) eq "\x03\xF0";
}

my $cmd = shift @ARGV // '';
if ($cmd eq 'pick') {
    # pick COUNT IN.kss OUT.kss: the first COUNT beacons, one plain KISS frame each.
    my ($count, $in, $out) = @ARGV;
    my @beacons = grep { is_beacon($_) } data_frames($in);
    die "kiss.pl: only " . scalar(@beacons) . " beacons in $in\n" if @beacons < $count;
    @beacons = @beacons[0 .. $count - 1];
    open my $fh, '>:raw', $out or die "kiss.pl: cannot write $out: $!\n";
    print $fh $FEND, "\x00", escape($_), $FEND for @beacons;
    close $fh or die "kiss.pl: cannot write $out: $!\n";
    my $escaped = grep { /[\xC0\xDB]/ } @beacons;
    print scalar(@beacons), " $escaped\n";
} elsif ($cmd eq 'mix') {
    # mix COUNT IN.kss OUT.kss OURS.hex: the first COUNT beacons, and after every fourth a short
    # frame from the beacon's source and one from another station; OURS.hex gets the upper-case
    # hex of the satellite's frames, one a line, in order.
    my ($count, $in, $out, $ours) = @ARGV;
    my @beacons = grep { is_beacon($_) } data_frames($in);
    die "kiss.pl: only " . scalar(@beacons) . " beacons in $in\n" if @beacons < $count;
    my (@all, @sat);
    for my $i (0 .. $count - 1) {
        my $b = $beacons[$i];
        push @all, $b;
        push @sat, $b;
        next if $i % 4 != 3;
        # The beacon's own address field, its source's SSID with it.
        my $same = ui_frame(substr($b, 0, 14), 40, "orvanta sids-check $i");
        my $other = ui_frame(substr($b, 0, 7) . ax25_address('N0CALL', 1), 40, "another station $i");
        push @all, $same, $other;
        push @sat, $same;
    }
    open my $fh, '>:raw', $out or die "kiss.pl: cannot write $out: $!\n";
    print $fh $FEND, "\x00", escape($_), $FEND for @all;
    close $fh or die "kiss.pl: cannot write $out: $!\n";
    open my $hex, '>', $ours or die "kiss.pl: cannot write $ours: $!\n";
    print $hex uc(unpack('H*', $_)), "\n" for @sat;
    close $hex or die "kiss.pl: cannot write $ours: $!\n";
    print scalar(@all), ' ', scalar(@sat), "\n";
} elsif ($cmd eq 'bodies') {
    # bodies BEFORE AFTER OURS.hex LOG...: the SatNOGS request body of each frame of OURS.hex,
    # with the time it has in the logs, where it is looked for after the one before it:
    # BEFORE&timestamp=TIME&frame=HEX AFTER, the time's colons form-encoded.
    my ($before, $after, $ours, @logs) = @ARGV;
    my @logged = stamped_frames(@logs);
    open my $hex, '<', $ours or die "kiss.pl: cannot read $ours: $!\n";
    my $at = 0;
    while (my $want = <$hex>) {
        chomp $want;
        $at++ while $at < @logged && uc(unpack('H*', $logged[$at][1])) ne $want;
        if ($at == @logged) {
            print "not in the log: $want\n";
            next;
        }
        (my $time = $logged[$at++][0]) =~ s/:/%3A/g;
        print "$before&timestamp=$time&frame=$want$after\n";
    }
} elsif ($cmd eq 'hex') {
    # hex FILE...: one line of hex per data frame, in file order.
    print unpack('H*', $_), "\n" for data_frames(@ARGV);
} elsif ($cmd eq 'send') {
    # send HOST PORT FILE GAP_SECONDS: every frame of FILE in its own write.
    my ($host, $port, $file, $gap) = @ARGV;
    my $sock = IO::Socket::INET->new(PeerAddr => $host, PeerPort => $port, Proto => 'tcp')
        or die "kiss.pl: cannot connect to $host:$port: $!\n";
    binmode $sock;
    $sock->autoflush(1);
    my $n = 0;
    for my $f (data_frames($file)) {
        print $sock $FEND, "\x00", escape($f), $FEND or die "kiss.pl: send failed: $!\n";
        ++$n;
        sleep($gap) if $gap > 0;
    }
    # Closing at once could drop what Dire Wolf has not read yet.
    sleep(1);
    close $sock;
    print "$n\n";
} elsif ($cmd eq 'serve') {
    # serve PORTFILE FILE: a KISS server on a free loopback port, written to PORTFILE, for one
    # client at a time. Commands on standard input, one a line: "send K" writes the next K
    # frames of FILE in one write, "drop" closes the connection and waits for the next, "end"
    # stops. Prints "sent N" after each send.
    my ($portfile, $file) = @ARGV;
    my @frames = data_frames($file);
    my $server = IO::Socket::INET->new(Listen => 1, LocalAddr => '127.0.0.1', LocalPort => 0,
                                       Proto => 'tcp', ReuseAddr => 1)
        or die "kiss.pl: cannot listen: $!\n";
    open my $pf, '>', "$portfile.part" or die "kiss.pl: cannot write $portfile: $!\n";
    print $pf $server->sockport, "\n";
    close $pf;
    rename "$portfile.part", $portfile or die "kiss.pl: cannot write $portfile: $!\n";
    $| = 1;
    my $client = $server->accept or die "kiss.pl: accept failed: $!\n";
    binmode $client;
    my $next = 0;
    while (my $line = <STDIN>) {
        if ($line =~ /^send (\d+)/) {
            my $end = $next + $1;
            die "kiss.pl: only " . scalar(@frames) . " frames in $file\n" if $end > @frames;
            my $block = join '', map { $FEND . "\x00" . escape($_) . $FEND } @frames[$next .. $end - 1];
            while (length $block) {
                my $n = syswrite($client, $block);
                die "kiss.pl: send failed: $!\n" unless defined $n;
                substr($block, 0, $n) = '';
            }
            $next = $end;
            print "sent $next\n";
        } elsif ($line =~ /^drop/) {
            close $client;
            $client = $server->accept or die "kiss.pl: accept failed: $!\n";
            binmode $client;
        } elsif ($line =~ /^end/) {
            last;
        }
    }
    close $client;
} elsif ($cmd eq 'freeport') {
    my $sock = IO::Socket::INET->new(Listen => 1, LocalAddr => '127.0.0.1', LocalPort => 0,
                                     Proto => 'tcp', ReuseAddr => 1)
        or die "kiss.pl: no free port: $!\n";
    print $sock->sockport, "\n";
} else {
    die "usage: kiss.pl pick COUNT IN OUT | mix COUNT IN OUT OURS | bodies BEFORE AFTER OURS LOG...\n"
      . "       | hex FILE... | send HOST PORT FILE GAP | serve PORTFILE FILE | freeport\n";
}
