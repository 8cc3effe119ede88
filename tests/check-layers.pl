#!/usr/bin/perl
# The folders of the libraries and of the application are layers: each may include its own folder
# and the folders below it, never one above. In Quasten/ every layer is a CMake library of its own
# that sees only the headers of the layers it links, so an include from above fails to build there
# too; this check also covers the folders of the application, which share one library, and says
# which include is wrong in words. Core is the floor; the store in Library stands on Accounts, Shell,
# Share and Core; Web and Views each stand on Library; Reader on both. In Zarnel/ the window's state
# (Window) is below the pages (Pages, Detail), which are below their assembly (Assembly), which is
# below the application (App).
use strict;
use warnings;
use File::Find;

my @quasten = qw(Core Share Shell Accounts Library Web Views Reader);
my %allowed = (
    'Core'     => [qw(Core)],
    'Share'    => [qw(Share)],
    'Shell'    => [qw(Shell Share)],
    'Accounts' => [qw(Accounts Shell Share Core)],
    'Library'  => [qw(Library Accounts Shell Share Core)],
    'Web'      => [qw(Web Library Accounts Shell Share Core)],
    'Views'    => [qw(Views Library Accounts Shell Share Core)],
    'Reader'   => [qw(Reader Web Views Library Accounts Shell Share Core)],
    'Window'   => [qw(Window), @quasten],
    'Pages'    => [qw(Pages Window), @quasten],
    'Detail'   => [qw(Detail Window), @quasten],
    'Assembly' => [qw(Assembly Pages Detail Window), @quasten],
    'App'      => [qw(App Assembly Pages Detail Window), @quasten],
);
my @roots = @ARGV ? @ARGV : qw(Quasten Zarnel);
my $found = 0;
my %known = map { $_ => 1 } keys %allowed;

for my $root (@roots) {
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
}
exit($found ? 1 : 0);
