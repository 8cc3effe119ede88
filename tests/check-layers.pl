#!/usr/bin/perl
# The library's folders are layers: each may include its own folder and the folders below it, never
# one above. Core is the floor (JSON, text, errors, SQLite, hashing, cancellation, the HTTP client);
# the store in Library sits on Core, Accounts and Share; the widgets in Views and Reader sit on top.
# A view's header pulled into the store would drag the widget layer into everything the store is
# used by, tests and the share helper included. This check fails the suite on such an include.
use strict;
use warnings;
use File::Find;

my %allowed = (
    'Core'     => [qw(Core)],
    'Share'    => [qw(Share Core)],
    'Shell'    => [qw(Shell Share Core)],
    'Accounts' => [qw(Accounts Shell Core)],
    'Library'  => [qw(Library Accounts Share Core)],
    'Web'      => [qw(Web Library Accounts Shell Share Core)],
    'Views'    => [qw(Views Library Accounts Shell Share Core)],
    'Reader'   => [qw(Reader Web Views Library Accounts Shell Share Core)],
);
my $root = @ARGV ? $ARGV[0] : 'Quasten';
my $found = 0;
my %known = map { $_ => 1 } keys %allowed;

opendir(my $dh, $root) or die "cannot read $root\n";
for my $folder (sort grep { -d "$root/$_" && !/^\./ } readdir($dh)) {
    unless ($known{$folder}) {
        print "$root/$folder: a folder without a layer; add it to tests/check-layers.pl\n";
        $found = 1;
        next;
    }
    my %may = map { $_ => 1 } @{$allowed{$folder}};
    find(sub {
        return unless /\.(cpp|h)$/;
        my $path = $File::Find::name;
        open(my $fh, '<', $_) or return;
        my $line = 0;
        while (my $text = <$fh>) {
            ++$line;
            next unless $text =~ /^\s*#\s*include\s+"(\w+)\//;
            my $target = $1;
            next unless $known{$target};
            next if $may{$target};
            print "$path:$line: $folder includes $target, a layer above it\n";
            $found = 1;
        }
        close($fh);
    }, "$root/$folder");
}
closedir($dh);
exit($found ? 1 : 0);
