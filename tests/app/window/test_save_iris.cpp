// The eye-image save switch: the folder dialog, the folder shown, and the files the image thread
// writes while the camera streams.
#include <QDir>
#include <filesystem>

#include "window_fixture.h"

TEST_F(AppWindowTest, CancelledFolderChoiceSwitchesSavingOff) {
    Open();
    ASSERT_TRUE(WaitOnline());
    auto* save = W<QRadioButton>("radioButton_is_save_iris");
    answers()->Plan([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Click("radioButton_is_save_iris");
    ASSERT_EQ(answers()->Seen().size(), 1u);
    EXPECT_EQ(answers()->Seen()[0].kind, "folder");
    EXPECT_EQ(answers()->Seen()[0].title, "Select Iris Save Dir");
    EXPECT_FALSE(save->isChecked());
    EXPECT_EQ(W<QLineEdit>("lineEdit")->text(), "/home/user/Brellin");
    EXPECT_FALSE(W<QLineEdit>("lineEdit")->isEnabled());
}

TEST_F(AppWindowTest, SavesEyeImagesIntoTheChosenFolder) {
    camsim::UseSyntheticPerson(1, 4);
    Open();
    ASSERT_TRUE(WaitOnline());
    const QString folder = QString::fromStdString(dir_ + "/eyes");
    ASSERT_TRUE(QDir().mkpath(folder));
    answers()->Plan(ModalAnswerer::ChooseFolder(folder));
    Click("radioButton_is_save_iris");
    EXPECT_TRUE(W<QRadioButton>("radioButton_is_save_iris")->isChecked());
    EXPECT_EQ(W<QLineEdit>("lineEdit")->text(), folder);

    const std::string left = dir_ + "/eyes/left-1.bmp", right = dir_ + "/eyes/right-1.bmp";
    ASSERT_TRUE(Networks().two_eyes) << "the compiled-in eye detector finds no pair of eyes";
    Click("pushButton_view");
    EXPECT_TRUE(
        WaitUntil([&] { return std::filesystem::exists(left) && std::filesystem::exists(right); },
                  kReportLimitMs));
    EXPECT_EQ(std::filesystem::file_size(left), 1078u + 640u * 480u);
    // The picture arrives by a queued signal, which the event loop may not have run yet.
    EXPECT_TRUE(WaitUntil(
        [&] { return !W<QLabel>("label_img_iris_left")->pixmap(Qt::ReturnByValue).isNull(); },
        kReportLimitMs));
    Click("pushButton_view");

    // Switched off: the folder stays, and no new file comes.
    Click("radioButton_is_save_iris");
    EXPECT_FALSE(W<QRadioButton>("radioButton_is_save_iris")->isChecked());
    EXPECT_EQ(W<QLineEdit>("lineEdit")->text(), folder);
    EXPECT_EQ(answers()->Seen().size(), 1u);
}
