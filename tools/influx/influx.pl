#!/usr/bin/perl
# InfluxDB 1.x over HTTP for scripts/influx-check, in plain Perl (HTTP::Tiny, JSON::PP).
# The server is INFLUX_CHECK_URL; INFLUX_USERNAME and INFLUX_PASSWORD, when set, go as basic
# authentication.
use strict;
use warnings;
use HTTP::Tiny;
use JSON::PP;
use MIME::Base64;
use Time::Local qw(timegm);

my $url = $ENV{INFLUX_CHECK_URL} or die "influx.pl: INFLUX_CHECK_URL is not set\n";
my %auth = defined $ENV{INFLUX_USERNAME}
    ? (Authorization => 'Basic ' . encode_base64("$ENV{INFLUX_USERNAME}:" .
                                                 ($ENV{INFLUX_PASSWORD} // ''), ''))
    : ();
my $http = HTTP::Tiny->new(timeout => 10);

sub query {
    my ($method, $form) = @_;
    my $q = $http->www_form_urlencode($form);
    my $r = $method eq 'POST'
        ? $http->request('POST', "$url/query", {
              headers => {%auth, 'Content-Type' => 'application/x-www-form-urlencoded'},
              content => $q})
        : $http->request('GET', "$url/query?$q", {headers => {%auth}});
    die "influx.pl: $method /query: $r->{status} $r->{content}\n" unless $r->{success};
    my $json = decode_json($r->{content});
    for my $result (@{$json->{results}}) {
        die "influx.pl: $result->{error}\n" if $result->{error};
    }
    return $json;
}

# Every point of measurement xw3 in time order: a hash of its columns, time in nanoseconds.
sub points {
    my ($db) = @_;
    my $json = query('GET', {db => $db, epoch => 'ns', q => 'SELECT * FROM "xw3" ORDER BY time'});
    my @out;
    for my $series (@{$json->{results}[0]{series} // []}) {
        for my $row (@{$series->{values}}) {
            my %p;
            @p{@{$series->{columns}}} = @$row;
            push @out, \%p;
        }
    }
    return @out;
}

sub lines_of {
    my ($path) = @_;
    open my $fh, '<:raw', $path or die "influx.pl: cannot read $path: $!\n";
    my @lines = <$fh>;
    s/\r?\n\z// for @lines;
    return @lines;
}

my $cmd = shift @ARGV // '';
if ($cmd eq 'ping') {
    my $r = $http->request('GET', "$url/ping");
    exit($r->{status} == 204 ? 0 : 1);
} elsif ($cmd eq 'run') {
    # run QUERY: a statement such as CREATE DATABASE, sent as POST.
    query('POST', {q => $ARGV[0]});
} elsif ($cmd eq 'count') {
    # count DB: the number of points.
    print scalar(points($ARGV[0])), "\n";
} elsif ($cmd eq 'dump') {
    # dump DB: a line per point, its columns sorted, numbers with all their digits.
    for my $p (points($ARGV[0])) {
        print join(' ', map {
            my $v = $p->{$_};
            "$_=" . (!defined $v ? 'null' : $v =~ /^-?[0-9.eE+-]+$/ ? sprintf('%.17g', $v) : "\"$v\"")
        } sort keys %$p), "\n";
    }
} elsif ($cmd eq 'compare') {
    # compare DB CSV JSONL STATION: every point against the CSV line of the same beacon (the
    # time and the 59 numbers) and the JSON line (the three texts); as many points as lines.
    # Prints the count of points and of those that share their millisecond with the one before.
    my ($db, $csv, $jsonl, $station) = @ARGV;
    my @points = points($db);
    my @rows = lines_of($csv);
    shift @rows;
    my @objects = lines_of($jsonl);
    my @keys = $objects[0] =~ /"([a-z0-9_]+)":/g;
    splice @keys, 0, 3;    # time, time_text, source
    die "influx.pl: " . scalar(@keys) . " channel keys in $jsonl\n" unless @keys == 62;
    my @problems;
    push @problems, scalar(@points) . " points for " . scalar(@rows) . " CSV lines"
        unless @points == @rows;
    push @problems, scalar(@objects) . " JSON lines for " . scalar(@rows) . " CSV lines"
        unless @objects == @rows;
    my ($last_ms, $index, $shared) = (-1, 0, 0);
    for my $i (0 .. $#rows) {
        my $p = $points[$i] or last;
        my @f = split /;/, $rows[$i];
        my ($y, $mo, $d, $h, $mi, $s, $ms) =
            $f[0] =~ /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})/
            or do { push @problems, "line $i: no time in '$f[0]'"; next };
        my $utc_ms = timegm($s, $mi, $h, $d, $mo - 1, $y) * 1000 + $ms;
        $index = $utc_ms == $last_ms ? $index + 1 : 0;
        $last_ms = $utc_ms;
        $shared += $index > 0 ? 1 : 0;
        my $ns = $utc_ms * 1000000 + $index;
        push @problems, "point $i: time $p->{time}, expected $ns" unless $p->{time} == $ns;
        push @problems, "point $i: station '" . ($p->{station} // '') . "'"
            unless ($p->{station} // '') eq $station;
        my $object = decode_json($objects[$i] // '{}');
        for my $c (0 .. 61) {
            my $got = $p->{$keys[$c]};
            if ($c >= 32 && $c <= 34) {
                push @problems, "point $i, $keys[$c]: '" . ($got // 'null') . "'"
                    unless defined $got && defined $object->{$keys[$c]} && $got eq $object->{$keys[$c]};
            } elsif (!defined $got || $got != $f[$c + 1]) {
                push @problems, "point $i, $keys[$c]: " . ($got // 'null') . ", CSV " . $f[$c + 1];
            }
        }
    }
    if (@problems) {
        print "$_\n" for @problems[0 .. ($#problems < 9 ? $#problems : 9)];
        exit 1;
    }
    print scalar(@points) . " $shared\n";
} else {
    die "usage: influx.pl ping | run QUERY | count DB | dump DB | compare DB CSV JSONL STATION\n";
}
