#!/usr/bin/perl
# Reads a stretch of the PostgreSQL log written with log_statement = 'all' and prints, one a line,
# every statement sent through the extended protocol, with its parameters written in place as the
# literals the log shows: a pgbench script of exactly what the server sent.
use strict;
use warnings;

my @instructions;
my $courante;
sub finir {
  push @instructions, $courante if defined $courante;
  $courante = undef;
}
while (my $ligne = <STDIN>) {
  chomp $ligne;
  if ($ligne =~ /LOG:  execute [^:]*: (.*)$/) {
    finir();
    $courante = $1;
  } elsif (defined $courante && $ligne =~ /DETAIL:  parameters: (.*)$/) {
    my %valeurs;
    my $liste = $1;
    while ($liste =~ /\$(\d+) = ('(?:[^']|'')*'|NULL)/g) { $valeurs{$1} = $2; }
    for my $n (sort { $b <=> $a } keys %valeurs) { $courante =~ s/\$$n(?!\d)/$valeurs{$n}/g; }
    finir();
  } elsif (defined $courante && $ligne =~ /^\t(.*)$/) {
    $courante .= " $1";  # a statement written over several lines
  } elsif ($ligne =~ /^\S/) {
    finir();
  }
}
finir();
print "$_;\n" for @instructions;
