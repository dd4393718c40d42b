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

my (@ordre, %lignes, %notes, %notes_vues, @micro, %vu, %sessions, @galeries, %instructions);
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
  # Session rows rewritten during a run: updates, HOT updates, sessions the run used.
  if (defined $type && $type eq 'sessions') { push @{$sessions{$cle}{$conn}}, [@c[4 .. 6]]; next; }
  # pg_stat_statements over one measured gallery run: first the run's requests, then one line per
  # statement: its identifier, calls, plannings, total planning and execution ms, first characters.
  # The runs of a row (its rounds) add up.
  if (defined $type && ($type eq 'instructions' || $type eq 'instruction')) {
    my $i = $instructions{$cle}{$conn} //= do { push @galeries, [$cle, $conn]; {requetes => 0, par_id => {}, ordre => []} };
    if ($type eq 'instructions') { $i->{requetes} += $c[4]; next; }
    my ($id, $appels, $plans, $plan, $exec, $texte) = @c[4 .. 9];
    my $s = $i->{par_id}{$id} //= do { push @{$i->{ordre}}, $id; {texte => $texte // '', appels => 0, plans => 0, plan => 0, exec => 0} };
    $s->{appels} += $appels; $s->{plans} += $plans; $s->{plan} += $plan; $s->{exec} += $exec;
    next;
  }
  push @ordre, $cle unless $vu{$cle}++;
  if (defined $type && $type eq 'absente') { $lignes{$cle}{absente} = 1; next; }
  # A route measured several times at one connection count (the gallery's rounds) keeps each run.
  push @{$lignes{$cle}{$conn}}, {rps => $c[3], p50 => $c[4], p99 => $c[5], n => $c[6], statut => $c[7],
                                 socket => $c[8], pic => $c[9], rss => $c[10], cpu_srv => $c[11], cpu_pg => $c[12]};
}
close $f;

sub ms { my $us = shift; return '-' if !defined $us || $us eq '-'; return sprintf('%.2f', $us / 1000); }
sub us { my $v = shift; return '-' if !defined $v || $v eq '-'; return sprintf('%.0f', $v); }
sub mo { my $k = shift; return '-' if !defined $k || $k eq '-' || $k eq ''; return sprintf('%.1f', $k / 1024); }
sub mediane {
  my @v = sort { $a <=> $b } grep { defined && $_ ne '-' } @_;
  return '-' unless @v;
  return @v % 2 ? $v[$#v / 2] : ($v[@v / 2 - 1] + $v[@v / 2]) / 2;
}
# The runs of one route at one connection count as one row: medians of the rates and latencies,
# the highest peak, every error, and the spread of the rates.
sub resume {
  my $t = shift;
  my @rps = map { $_->{rps} } @$t;
  my %r = (rps => mediane(@rps), p50 => mediane(map { $_->{p50} } @$t), p99 => mediane(map { $_->{p99} } @$t),
           tours => scalar @$t, min => (sort { $a <=> $b } @rps)[0], max => (sort { $b <=> $a } @rps)[0]);
  my @pics = grep { defined && $_ ne '-' && $_ ne '' } map { $_->{pic} } @$t;
  $r{pic} = @pics ? (sort { $b <=> $a } @pics)[0] : '-';
  $r{rss} = $t->[-1]{rss};
  # CPU per completed request, the server's own processes and the cluster's: the median of the runs.
  for my $k ('cpu_srv', 'cpu_pg') {
    $r{$k} = mediane(map { $_->{$k} / $_->{n} } grep { defined $_->{$k} && $_->{$k} ne '-' && ($_->{n} // '-') ne '-' && $_->{n} > 0 } @$t);
  }
  if (grep { ($_->{statut} // '-') eq '-' } @$t) {
    $r{statut} = '-';
  } else {
    $r{statut} = 0;
    $r{socket} = 0;
    for (@$t) { $r{statut} += $_->{statut}; $r{socket} += $_->{socket}; }
  }
  return \%r;
}
sub mesure { my ($m, $r, $c) = @_; my $t = $lignes{"$m\t$r"}{$c}; return $t ? resume($t) : undef; }

print "\n";
printf "%-12s %-32s %5s %10s %9s %9s %9s %8s %9s %9s  %s\n", 'magasin', 'route', 'conn', 'req/s', 'p50 ms', 'p99 ms', 'pic Mo',
  'erreurs', 'CPU srv', 'CPU PG', 'tours : req/s min-max';
printf "%-12s %-32s %5s %10s %9s %9s %9s %8s %9s %9s\n", '', '', '', '', '', '', '', '', 'µs/req', 'µs/req';
print '-' x 144, "\n";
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
    my $l = resume($lignes{$cle}{$c});
    my $pgbench = $magasin =~ /^pgbench/;
    my $err = ($l->{statut} // '-') eq '-' ? '-' : $l->{statut} + $l->{socket};
    my $tours = $l->{tours} > 1 ? sprintf('%d : %.0f-%.0f', $l->{tours}, $l->{min}, $l->{max}) : '';
    printf "%-12s %-32s %5s %10.0f %9s %9s %9s %8s %9s %9s  %s\n", $magasin, $route . ($pgbench ? ' (p50 = moyenne)' : ''), $c,
      $l->{rps}, ms($l->{p50}), ms($l->{p99}), mo($l->{pic}), $err, us($l->{cpu_srv}), us($l->{cpu_pg}), $tours;
  }
}
# Stores that have notes and no measure (a run cut short).
for my $m (sort keys %notes) {
  next if grep { (split /\t/)[0] eq $m } @ordre;
  print "  ($m) $_\n" for @{$notes{$m}};
}

print "\nObjectifs (rapportés, jamais vérifiés par les tests)\n";
print '-' x 144, "\n";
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
# Runs taken in turn, paired round by round: the median of the ratios of each pair.
sub rapport_apparie {
  my ($a, $b) = @_;
  return undef if !$a || !$b;
  my @r;
  for my $i (0 .. ($#$a < $#$b ? $#$a : $#$b)) {
    push @r, $a->[$i]{rps} / $b->[$i]{rps} if $a->[$i]{rps} && $b->[$i]{rps};
  }
  my $m = mediane(@r);
  return $m eq '-' ? undef : $m;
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
        rapport_apparie($lignes{"pg $n\t$route"}{$c}, $lignes{"pgbench $n\t$route"}{$c}), 0.8, '>=');
      # Against the five statements a page used to cost: no target, the gain of the change.
      my $avant = rapport_apparie($lignes{"pg $n\t$route"}{$c}, $lignes{"pgbench avant $n\t$route"}{$c});
      printf "  %-70s %8s\n", "  (même serveur / pgbench des 5 instructions d'avant, $c conn.)",
        defined $avant ? sprintf('%.2f', $avant) : 'n/d';
    }
    for my $c (@connexions) {
      my $s = $sessions{"pg $n\t$route"}{$c} or next;
      my ($maj, $hot) = (0, 0);
      for (@$s) { $maj += $_->[0]; $hot += $_->[1]; }
      ligne_objectif("lignes de session réécrites, $route (pg $n), $c conn. (HOT : $hot) / sessions",
        $maj, $s->[0][2], '<=');
    }
  }
}
# The training result and the nearest-first list beside pgbench of their own statements: the ratio, no target.
for my $n (@tailles) {
  for my $route ("résultat d'entraînement", "lieux, plus proches d'abord") {
    for my $c (@connexions) {
      my $r = rapport_apparie($lignes{"pg $n\t$route"}{$c}, $lignes{"pgbench $n\t$route"}{$c});
      printf "  %-70s %8s\n", "$route (pg $n) / pgbench de ses instructions, $c conn.", defined $r ? sprintf('%.2f', $r) : '-';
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

# What PostgreSQL ran for the gallery, per request: statements are listed costliest first; the mean
# planning time is per planning (a prepared statement on a generic plan is planned once), the mean
# execution time per call.
if (@galeries) {
  print "\nInstructions de la galerie par requête (pg_stat_statements, remis à zéro avant chaque passe mesurée)\n";
  print '-' x 144, "\n";
  for (@galeries) {
    my ($cle, $c) = @$_;
    my $i = $instructions{$cle}{$c};
    my $n = $i->{requetes};
    my ($magasin, $route) = split /\t/, $cle;
    if (!$n) { printf "  %s · %s · %s conn. : aucune requête mesurée\n", $magasin, $route, $c; next; }
    my ($appels, $plan, $exec) = (0, 0, 0);
    for (values %{$i->{par_id}}) { $appels += $_->{appels}; $plan += $_->{plan}; $exec += $_->{exec}; }
    printf "  %s · %s · %s conn. : %d requêtes ; par requête %.2f instructions, planification %.0f µs, exécution %.0f µs\n",
      $magasin, $route, $c, $n, $appels / $n, $plan * 1000 / $n, $exec * 1000 / $n;
    printf "    %-60s %10s %10s %12s %12s\n", 'instruction', 'appels/req', 'plans/req', 'plan ms moy', 'exéc ms moy';
    for my $id (sort { $i->{par_id}{$b}{plan} + $i->{par_id}{$b}{exec} <=> $i->{par_id}{$a}{plan} + $i->{par_id}{$a}{exec} } @{$i->{ordre}}) {
      my $s = $i->{par_id}{$id};
      printf "    %-60s %10.3f %10.3f %12s %12s\n", $s->{texte}, $s->{appels} / $n, $s->{plans} / $n,
        $s->{plans} ? sprintf('%.3f', $s->{plan} / $s->{plans}) : '-', $s->{appels} ? sprintf('%.3f', $s->{exec} / $s->{appels}) : '-';
    }
  }
}

if (@micro) {
  print "\nMicro-benchmarks (release)\n";
  print '-' x 144, "\n";
  printf "  %-60s %14s %14s\n", 'benchmark', 'temps ns', 'CPU ns';
  printf "  %-60s %14s %14s\n", @$_ for @micro;
}
print "\n";
