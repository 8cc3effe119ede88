#!/usr/bin/perl
# GCC 12 destroys an aggregate that is brace-initialised inside a co_await expression twice
# (`co_await f(Record{a, b})`, `co_await f({a, b})`), and a lambda's captures likewise
# (`co_await run([copy] { ... })`), which corrupts the heap. This check fails the suite when such an
# expression appears in the sources; build the argument in a named local first.
use strict;
use warnings;
use File::Find;

my @roots = @ARGV ? @ARGV : ('Quasten', 'Zarnel', 'share-extension', 'tests');
my $found = 0;
find(sub {
    return unless /\.(cpp|h)$/;
    my $path = $File::Find::name;
    open(my $fh, '<', $_) or return;
    local $/;
    my $text = <$fh>;
    close($fh);
    $text =~ s{//[^\n]*}{}g;
    while ($text =~ /co_await\b([^;]*);/gs) {
        my $expression = $1;
        my $start = $-[0];
        # A brace right after a name, a template's closing bracket, "(" or ",": an aggregate or a
        # braced argument. A brace after "]" or a lambda's parameter list: a lambda.
        if ($expression =~ /(?:[\w>]\s*\{|[(,]\s*\{|\]\s*(?:\([^()]*\)\s*)?(?:mutable\s*)?(?:->\s*[\w:<>]+\s*)?\{)/) {
            my $line = substr($text, 0, $start) =~ tr/\n//;
            print "$path:", $line + 1, ": braced temporary or lambda inside co_await\n";
            $found = 1;
        }
    }
}, grep { -d } @roots);
exit $found;
