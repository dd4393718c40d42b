#!/usr/bin/perl
# Turns the measures file of bench/run.sh into its one table: the load figures, then each target
# with its ratio, then the micro-benchmarks. Targets are reported, never enforced.
#   perl bench/tableau.pl MEASURES "1 16 64" "1000 1000000"
use strict;
use warnings;
use utf8;
binmode STDOUT, ':encoding(UTF-8)';

my ($fichier, $connexions, $tailles) = @ARGV;
my @connexions = split ' ', $connexions;
my @tailles = split ' ', $tailles;

my (@ordre, %lignes, %notes, %notes_vues, @micro, %vu);
open my $f, '<:encoding(UTF-8)', $fichier or die "$fichier: $!";
while (<$f>) {
  chomp;
  my @c = split /\t/;
  my ($magasin, $route, $conn, $type) = @c;
  if ($magasin eq 'micro') { push @micro, [$route, $c[4], $c[5]]; next; }
  if (defined $type && $type eq 'note') {
    push @{$notes{$magasin}}, "$route : " . ($route =~ /^RSS/ ? mo($c[4]) . ' Mo' : $c[4]);
    next;
  }
  my $cle = "$magasin\t$route";
  push @ordre, $cle unless $vu{$cle}++;
  if (defined $type && $type eq 'absente') { $lignes{$cle}{absente} = 1; next; }
  $lignes{$cle}{$conn} = {rps => $c[3], p50 => $c[4], p99 => $c[5], n => $c[6], statut => $c[7],
                          socket => $c[8], pic => $c[9], rss => $c[10]};
}
close $f;

sub ms { my $us = shift; return '-' if !defined $us || $us eq '-'; return sprintf('%.2f', $us / 1000); }
sub mo { my $k = shift; return '-' if !defined $k || $k eq '-' || $k eq ''; return sprintf('%.1f', $k / 1024); }
sub mesure { my ($m, $r, $c) = @_; return $lignes{"$m\t$r"}{$c}; }

print "\n";
printf "%-12s %-32s %5s %10s %9s %9s %9s %8s\n", 'magasin', 'route', 'conn', 'req/s', 'p50 ms', 'p99 ms', 'pic Mo', 'erreurs';
print '-' x 102, "\n";
my $dernier = '';
for my $cle (@ordre) {
  my ($magasin, $route) = split /\t/, $cle;
  # A store's notes once, where its first row is (pgbench rows interleave with the store's own).
  if ($magasin ne $dernier) {
    if (!$notes_vues{$magasin}++) { print "  ($_)\n" for @{$notes{$magasin} // []}; }
    $dernier = $magasin;
  }
  if ($lignes{$cle}{absente}) {
    printf "%-12s %-32s %5s %10s\n", $magasin, $route, '-', 'absente';
    next;
  }
  for my $c (sort { $a <=> $b } grep { $_ ne 'absente' } keys %{$lignes{$cle}}) {
    my $l = $lignes{$cle}{$c};
    my $pgbench = $magasin =~ /^pgbench/;
    my $err = ($l->{statut} // '-') eq '-' ? '-' : $l->{statut} + $l->{socket};
    printf "%-12s %-32s %5s %10.0f %9s %9s %9s %8s\n", $magasin, $route . ($pgbench ? ' (p50 = moyenne)' : ''), $c,
      $l->{rps}, ms($l->{p50}), ms($l->{p99}), mo($l->{pic}), $err;
  }
}
# Stores that have notes and no measure (a run cut short).
for my $m (sort keys %notes) {
  next if grep { (split /\t/)[0] eq $m } @ordre;
  print "  ($m) $_\n" for @{$notes{$m}};
}

print "\nObjectifs (rapportés, jamais vérifiés par les tests)\n";
print '-' x 102, "\n";
sub ligne_objectif {
  my ($texte, $valeur, $cible, $sens) = @_;
  if (!defined $valeur) { printf "  %-70s %8s\n", $texte, 'n/d'; return; }
  my $ok = $sens eq '>=' ? $valeur >= $cible : $valeur <= $cible;
  printf "  %-70s %8.2f  %s %.2f  %s\n", $texte, $valeur, $sens, $cible, $ok ? 'atteint' : 'MANQUÉ';
}
sub rapport {
  my ($a, $b) = @_;
  return undef if !$a || !$b || !$a->{rps} || !$b->{rps};
  return $a->{rps} / $b->{rps};
}
my @magasins = ('mémoire', map { "pg $_" } @tailles);
for my $m (@magasins) {
  for my $c (@connexions) {
    ligne_objectif("GET /healthz ($m) / Beast nu, $c conn.",
      rapport(mesure($m, 'GET /healthz', $c), mesure('beast nu', "GET /healthz · $m", $c)), 0.7, '>=');
  }
}
for my $n (@tailles) {
  for my $route ('galerie 1re page', 'galerie curseur') {
    for my $c (grep { $_ >= 16 } @connexions) {
      ligne_objectif("$route (pg $n) / pgbench de ses instructions, $c conn.",
        rapport(mesure("pg $n", $route, $c), mesure("pgbench $n", $route, $c)), 0.8, '>=');
    }
  }
}
if (@tailles >= 2) {
  my ($petit, $grand) = ($tailles[0], $tailles[-1]);
  for my $route ('galerie 1re page', 'galerie curseur') {
    for my $c (@connexions) {
      my ($a, $b) = (mesure("pg $grand", $route, $c), mesure("pg $petit", $route, $c));
      ligne_objectif("p99 $route à $grand / à $petit vidéos, $c conn.",
        ($a && $b && $b->{p99}) ? $a->{p99} / $b->{p99} : undef, 1.2, '<=');
      # The same growth for pgbench alone: what of it the database brings by itself.
      my ($pa, $pb) = (mesure("pgbench $grand", $route, $c), mesure("pgbench $petit", $route, $c));
      if ($pa && $pb && $pb->{p99} && $pb->{p99} ne '-' && $pa->{p99} ne '-') {
        printf "  %-70s %8.2f\n", "  (pgbench seul : p99 à $grand / à $petit vidéos, $c conn.)", $pa->{p99} / $pb->{p99};
      }
    }
  }
}
open $f, '<:encoding(UTF-8)', $fichier or die;
while (<$f>) {
  chomp;
  my @c = split /\t/;
  next unless ($c[3] // '') eq 'note' && $c[1] eq 'RSS au repos';
  ligne_objectif("RSS au repos ($c[0]), Mo", $c[4] / 1024, 30, '<=');
}
close $f;
my $cmax = $connexions[-1];
for my $m (@magasins) {
  my ($court, $long) = (mesure($m, 'vidéo (marqueurs)', $cmax), mesure($m, 'vidéo (marqueurs) 3× plus long', $cmax));
  ligne_objectif("pic RSS à 3× les requêtes / pic à 1× ($m, $cmax conn.)",
    ($court && $long && $court->{pic}) ? $long->{pic} / $court->{pic} : undef, 1.1, '<=');
  my @pics = map { my $l = mesure($m, 'vidéo (marqueurs)', $_); $l ? mo($l->{pic}) : '-' } @connexions;
  printf "  %-70s %s\n", "pic RSS de la lecture d'une vidéo ($m) à " . join('/', @connexions) . ' conn., Mo', join(' / ', @pics);
}

if (@micro) {
  print "\nMicro-benchmarks (release)\n";
  print '-' x 102, "\n";
  printf "  %-60s %14s %14s\n", 'benchmark', 'temps ns', 'CPU ns';
  printf "  %-60s %14s %14s\n", @$_ for @micro;
}
print "\n";
