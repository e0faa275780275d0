#include "cups_job.h"

namespace kront {

bool IsPaperOut(const std::string& code) { return code == "6B" || code == "6C"; }

CupsJob::CupsJob(std::FILE* cups, ProgressFile* progress, int copies)
    : cups_(cups), progress_(progress), copies_(copies < 1 ? 1 : copies) {
  if (progress_) start_ = progress_->Load();
  if (start_.copy >= copies_) start_ = {};  // stored for another number of copies: ignore
  position_ = start_;
  copy_ = start_.copy;
  if (start_.copy > 0 || start_.line > 0) {
    Say("INFO", "Продолжение задания: копия " + std::to_string(start_.copy + 1) + ", строка " +
                    std::to_string(start_.line + 1) + " (строки до неё уже напечатаны)");
  }
}

void CupsJob::Say(const char* prefix, const std::string& text) {
  std::fprintf(cups_, "%s: %s\n", prefix, text.c_str());
  std::fflush(cups_);
}

void CupsJob::Save(int line) {
  position_ = {copy_, line};
  if (progress_ && !progress_->Save({copy_, line})) {
    Say("WARNING", "не удалось записать, где остановилась печать: " + progress_->path());
  }
}

std::string CupsJob::Where(int line, int64_t file_line) const {
  std::string text = "строка " + std::to_string(line + 1);
  if (file_line > 0 && file_line != line + 1)
    text += " (строка файла " + std::to_string(file_line) + ")";
  if (copies_ > 1)
    text += ", копия " + std::to_string(copy_ + 1) + " из " + std::to_string(copies_);
  return text;
}

void CupsJob::Stop(int status, const std::string& info, const std::string& error) {
  if (exit_status_) return;
  exit_status_ = status;
  // A job that waits for its register says the same reason once, not at every attempt.
  if (error != last_error_) Say("ERROR", error);
  last_error_ = error;
  Say("INFO", info);
}

void CupsJob::Retry() {
  if (exit_status_ == kBackendRetry) exit_status_.reset();
}

void CupsJob::CopyStarted(int copy) {
  if (copy != copy_) position_ = {copy, 0};
  copy_ = copy;
  busy_said_ = false;
}

void CupsJob::PortNotOpened(const std::string& reason) {
  // Nothing was sent: CUPS tries the job again later, from where it stands.
  Stop(kBackendRetry, "Порт не открылся: " + reason + " Ждём.", "порт не открылся: " + reason);
}

void CupsJob::LineAnswered(int line, int64_t file_line, int part, const std::string& code,
                           const std::string& text) {
  (void)part;
  if (!answered_) {
    answered_ = true;
    Say("STATE", "-offline-report");
  }
  if (code == "00") {
    if (printed_ == 0) Say("STATE", "-media-empty");
    ++printed_;
    busy_said_ = false;
    Save(line + 1);
    Say("INFO", "Печать: " + Where(line, file_line));
    return;
  }
  // The register did not print this line. Printing on would leave a gap in the text; the
  // job is held at this line, and a release goes on from it.
  if (IsPaperOut(code)) Say("STATE", "+media-empty");
  Save(line);
  const std::string where = Where(line, file_line);
  Stop(kBackendHold,
       "Остановлено: " + where + ": " + text + ". Напечатано строк: " + std::to_string(printed_) +
           ". Устраните причину и освободите задание: печать продолжится с этой строки.",
       "Не напечатана " + where + ": " + text + "; задание удержано");
}

void CupsJob::NoAnswer(std::optional<int> line, int64_t file_line, bool frame_sent,
                       const std::string& text) {
  Say("STATE", "+offline-report");
  std::string where = line ? Where(*line, file_line) : "начало";
  if (line && frame_sent) {
    // The line went out and its answer did not come back: the register may well have
    // printed it. It is not sent again (nothing twice); the log names it.
    Save(*line + 1);
    where += " (строка отправлена, ответа нет: могла напечататься, повторно не печатается)";
  }
  if (printed_ == 0) {
    Stop(kBackendRetry, text + " Проверьте, включён ли ФР. Ждём (" + where + ").",
         "ФР не отвечает: " + where + "; задание ждёт");
  } else {
    Stop(kBackendHold,
         text + " Остановлено: " + where + ". Напечатано строк: " + std::to_string(printed_) +
             ". Включите ФР и освободите задание: печать продолжится с этой строки.",
         "ФР перестал отвечать: " + where + "; задание удержано");
  }
}

void CupsJob::Failed(std::optional<int> line, const std::string& text) {
  const std::string where = line ? Where(*line, 0) : "начало";
  if (printed_ == 0) {
    Stop(kBackendRetry, text + " Ждём (" + where + ").",
         "обмен с ФР прерван: " + text + " (" + where + "); задание ждёт");
  } else {
    Stop(kBackendHold,
         text + " Остановлено: " + where + ". Напечатано строк: " + std::to_string(printed_) + ".",
         "обмен с ФР прерван: " + text + " (" + where + "); задание удержано");
  }
}

void CupsJob::Busy() {
  if (!answered_) {
    answered_ = true;
    Say("STATE", "-offline-report");
  }
  if (busy_said_) return;
  busy_said_ = true;
  Say("INFO", "ФР занят (идёт печать предыдущей команды), ждём");
}

void CupsJob::Cancelled(std::optional<int> next_line) {
  const std::string where = next_line ? Where(*next_line, 0) : "начало";
  if (exit_status_) return;
  exit_status_ = kBackendOk;  // CUPS has its own idea of the job's end: it asked for it
  Say("INFO",
      "Печать прервана перед: " + where + ". Напечатано строк: " + std::to_string(printed_) + ".");
}

void CupsJob::CopyDone(int copy, int lines) {
  (void)lines;
  Say("PAGE", std::to_string(copy + 1) + " 1");
  position_ = {copy + 1, 0};
  if (copy + 1 < copies_) {
    copy_ = copy + 1;
    Save(0);
    return;
  }
  if (progress_) progress_->Remove();
  Say("INFO", "Напечатано строк: " + std::to_string(printed_));
}

int CupsJob::ExitStatus() const { return exit_status_.value_or(kBackendOk); }

}  // namespace kront
