#pragma once
// Collects the log lines written while it lives, without their date prefix.
// One capture at a time per process; the lines of every thread are collected.
#include <string>
#include <vector>

class CaptureJournal {
 public:
  CaptureJournal();
  ~CaptureJournal();
  CaptureJournal(const CaptureJournal&) = delete;
  CaptureJournal& operator=(const CaptureJournal&) = delete;

  std::vector<std::string> Lignes() const;
};
